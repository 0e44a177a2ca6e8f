The walkthrough of The Keeper's Light, as a command script: each line that begins with ">"
is one command, and the other lines are notes. Replay it by typing
"@games/demo/walkthrough.cmd" at the prompt, or start the game with
"lumo -i games/demo/walkthrough.cmd demo.gam".

Up the path to the boathouse. The brass key you carry is your only key, so UNLOCK DOOR
takes it without asking; IT is the door just named.
>north
>unlock door
>open it
>west
>take all from bench

To the cottage: the keeper's note, her lantern, her log and the drawer it names. Two books
answer to "book", so the parser asks which one you mean.
>east
>east
>read note
>take lantern
>north
>take logbook
>read it
>examine book
>red
>open drawer 7
>take mantle

Upstairs, the iron key is in the pocket of the keeper's coat.
>south
>up
>examine coat
>look in coat
>take key

The tower door opens to the year on the plaque.
>down
>west
>north
>read plaque
>type 1868 on lock
>north

The cellar is dark until the lantern is on. Of the two keys only the iron one fits the
chest, so UNLOCK takes it without asking.
>down
>turn on lantern
>unlock chest with key
>open it
>take matches

The watch room: Sprocket wakes to the motto written in the log, and only his thin arm
reaches the valve behind the grating. The clockwork takes three turns: AGAIN (or G) repeats
a command.
>up
>up
>up
>examine sprocket
>say "keep the light"
>turn valve
>sprocket, turn valve
>wind clockwork
>again
>g

The ladder takes no more than two things. At the top, the lamp takes two turns to come up
to its full brightness.
>up
>drop all except mantle and matches
>up
>put mantle on lamp
>light lamp
>wait

The story is over: only a few commands still work.
>score
>quit
>yes
