-- Reals as values; the index stays an index.
local n, sum = 30000, 0.0
local a = {}
for r = 0.0, 500 - 1 do
  for i = 0, n - 1 do a[i + 1] = i * 2.0 + r end
  for i = 0, n - 1 do sum = sum + a[i + 1] end
end
print(string.format("%d", sum))
