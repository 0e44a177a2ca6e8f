-- props_undo: the stores of props in 5000 rounds of 2000, as lumo runs them in 5000 commands.
local counter = { tally = 0 }
for r = 1, 5000 do
  for i = 0, 1999 do
    counter.tally = (counter.tally + i) % 1000003
  end
end
print("checksum " .. counter.tally)
