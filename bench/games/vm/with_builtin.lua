-- A list of object tables stands for the instances; x as a real, as the game keeps it.
local things = {}
for i = 0, 1000 - 1 do things[#things + 1] = { x = i + 0.0, y = 0.0 } end
for r = 0, 6000 - 1 do
  for _, self in ipairs(things) do self.x = self.x + 1 end
end
local total = 0.0
for _, self in ipairs(things) do total = total + self.x end
print(string.format("%d", total))
