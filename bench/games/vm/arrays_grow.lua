-- Reals as values; the index stays an index.
local n, sum = 4000, 0.0
for r = 0.0, 2000 - 1 do
  local a = {}
  for i = 0, n - 1 do a[i + 1] = i * 2.0 + r end
  for i = 0, n - 1 do sum = sum + a[i + 1] end
end
print(string.format("%d", sum))
