-- math.abs, math.floor and a distance function stand for the built-ins; reals throughout.
local function point_distance(x1, y1, x2, y2)
  local dx, dy = x2 - x1, y2 - y1
  return math.sqrt(dx * dx + dy * dy)
end
local s = 0.0
for i = 0.0, 1000000 - 1 do
  s = s + math.abs(i - 500000) % 7 + math.floor(i / 3) % 5 + math.floor(point_distance(0, 0, i % 30, 40))
end
print(string.format("%d", s))
