-- Fields of an object table stand for instance variables; reals throughout.
local self = { hp = 0.0, score_sum = 0.0 }
for i = 0, 15000000 - 1 do
  self.hp = self.hp + 1
  self.score_sum = self.score_sum + self.hp % 5
end
print(string.format("%d", self.score_sum))
