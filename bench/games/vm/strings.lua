-- Loop counters as integers, so that they print as the game language prints them.
local total = 0
for j = 0, 30000 - 1 do
  local s = ""
  for i = 0, 100 - 1 do s = s .. tostring(i) .. "," end
  total = total + #s
end
print(string.format("%d", total))
