-- string.sub and a plain string.find stand for string_copy and string_pos (1-based alike).
local total = 0
for i = 0, 400000 - 1 do
  local s = "item" .. tostring(i % 1000) .. ":value"
  local t = string.sub(s, 1, string.find(s, ":", 1, true) - 1)
  total = total + #t + string.find(s, "val", 1, true)
end
print(string.format("%d", total))
