-- fib: recursive calls. Computes fib(27) the slow way ten times and prints the sum.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local total = 0
for r = 0, 9 do
  total = total + fib(27)
end
print("checksum " .. total)
