-- Globals of the Lua state; reals, as the game language has no integers.
acc = 0.0
count = 0.0
i = 0.0
while i < 15000000 do
  acc = acc + i % 13
  count = count + 1
  i = i + 1
end
print(string.format("%d", acc + count))
