-- methods: a method defined three classes above the object it is called on, so that every
-- call looks it up through the whole chain of metatables.
local Base = {}
Base.__index = Base
function Base:step(x) return x % 7 + 1 end

local Middle = setmetatable({}, Base)
Middle.__index = Middle
local Bottom = setmetatable({}, Middle)
Bottom.__index = Bottom
local thing = setmetatable({}, Bottom)

local total = 0
for i = 0, 1999999 do
  total = (total + thing:step(i)) % 1000003
end
print("checksum " .. total)
