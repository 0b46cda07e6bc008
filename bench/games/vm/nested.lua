-- Reals throughout, as the game language has no integers.
local s = 0.0
for i = 0.0, 2000 - 1 do
  for j = 0.0, 2000 - 1 do
    local k = i * j
    if k % 7 == 0 then s = s + 1 else s = s - k % 3 end
  end
end
print(string.format("%d", s))
