The walkthrough of High Water at Bramble Lock, as a command script: each line that begins
with ">" is one command, and the other lines are notes. Replay it by typing
"@games/bramble/walkthrough.cmd" at the prompt, or start the game with
"lumo -i games/bramble/walkthrough.cmd bramble.gam".

Hetty Moss does not talk to strangers; the Company's letter tells her who you are, and she
tells you where Walter keeps his key.
>show letter to hetty

Into the cottage. The door key is the only key you carry, so UNLOCK DOOR takes it without
asking; IT is the door just named.
>north
>east
>open teapot
>take key
>unlock door
>open it
>east

Walter's note says what to do. The parlour is dark, so the lamp comes first, and the lamp
needs a match.
>read note
>take matches
>light lamp
>take lamp
>east
>read card
>open bureau
>take battery
>west

The head-torch needs the battery; worn, it leaves both hands free.
>up
>take torch
>put battery in torch
>wear torch
>turn it on
>down

Three sandbags from the cellar, counted; the waders from the shed, worn.
>open trapdoor
>down
>take 3 sandbags
>up
>west
>open shed door
>north
>wear waders
>take windlass
>south
>west
>west
>put 3 sandbags in gap

The lock ladder wants both hands: the lamp and the windlass stay at the top.
>east
>drop lamp and windlass
>climb down ladder
>take key
>up
>take windlass

The reservoir's number is on the sign at the weir, and the telephone in the parlour.
>north
>east
>read sign
>west
>south
>east
>east
>east
>dial 4406 on telephone

Hetty comes along when asked, and holds the brake while the winch is wound.
>west
>west
>west
>south
>hetty, follow me
>north
>north
>east
>unlock door with big key
>open it
>east
>hetty, pull brake
>turn winch
>wait
>score
