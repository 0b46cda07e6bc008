-- Loop arithmetic on locals; reals, as the game language has no integers.
local x = 0.0
for i = 0, 30000000 - 1 do x = (x + i * 3.0) % 1000003 end
print(string.format("%d", x))
