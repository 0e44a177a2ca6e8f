The parser's hard cases on The Keeper's Light, as a command script (lines that begin with
">" are commands, the others are notes): questions and their answers, mistakes, pronouns,
"all" and "except", counts and numbers, undo and again, saving and restoring, orders, and
restarting. The test suite plays it and compares the transcript.

Repeating before there is anything to repeat; a missing object, answered with a new
command; an unknown word, corrected with OOPS, OOPS with nothing to correct, and an unknown
word replaced by a new command.
>g
>take
>look
>take dinghie
>oops dinghy
>oops
>take quibbet
>look
>take the

Distant scenery, and help.
>x sea
>take sea
>help

A command that cannot be repeated once its object is out of reach.
>n
>enter cottage
>again
>w

A locked door: the only key is taken by default; AGAIN repeats the command, and the door
refuses to be unlocked twice.
>w
>open door
>unlock door with dinghy
>unlock door
>again
>open door
>w

"All" and "except", IT and THEM, a question for a missing object.
>take all but rag
>take rag. drop it
>take it and can
>drop them
>take all
>take all
>put rag
>bench
>drop all except crank
>take all

A question answered with a new command, then with a description; plurals; the numbered
drawers.
>e
>e
>take lamp
>n
>read book
>inventory
>read book
>the blue one
>x books
>open drawer
>open drawer 12
>open drawer 3
>look in it
>close it
>open drawers
>take all

Interchangeable candles: one of them, both, a count too high, a count, a count of none and
one too high for what is carried; then undo.
>s
>u
>take key
>take candle
>take candles
>drop candles
>take 3 candles
>take 2 candles
>take 0 candles
>drop 3 candles
>undo
>i

Saving and restoring mid-game; a saved game that is not there; nothing to undo after a
restore; brief and verbose descriptions.
>save "skerry"
>drop all
>restore "skerry"
>i
>restore "no such file"
>undo
>terse
>d
>verbose
>w

A number typed on the lock, with the lock found by default; a dark cellar.
>n
>n
>unlock door
>type 1234 on lock
>type 1868
>n
>d
>x chest
>i
>turn lantern on

Sprocket: orders before and after he wakes (told to wake up, too), words said without
quotation marks, questions about things he knows and words the game does not, about things
that cannot be told apart (the candles), a door seen from both sides, and something not yet
seen, and things handed to and fro.
>u
>u
>u
>sprocket, n
>sprocket, wake up
>say hello
>say keep the light
>sprocket, wake up
>sprocket, go down
>sprocket, wind clockwork
>sprocket, take crank
>ask sprocket about keeper
>ask sprocket about quibbets
>tell sprocket about steamer
>ask sprocket about candles
>ask sprocket about tower door
>ask sprocket about lens
>give crank to sprocket
>drop rag
>sprocket, take rag
>sprocket, i
>sprocket, give rag to me
>sprocket, take valve
>x me
>drop lamp up
>score

An object named twice is handled once; an order about something the player holds; UNDO
names the move it takes back, over commands that only looked; words said with nothing to
capitalise; a bare file name, an empty one, and a file saved over (first thought better of,
then replaced).
>take lamp, lamp
>sprocket, take lamp
>drop rag
>i
>undo
>say ""
>say 42
>save hardcase
>save hardcase
>no
>save hardcase
>yes
>save ""

A question for a missing object, answered by a new command: IT is still the thing the
question was about.
>put rag
>look
>drop it
>take rag

Restarting: first thought better of, then done.
>restart
>no
>restart
>yes
>i
>quit
>y
