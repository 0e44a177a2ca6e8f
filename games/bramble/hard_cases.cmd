The hard cases of High Water at Bramble Lock, as a command script (lines that begin with
">" are commands, the others are notes): what a player tries that the story must answer
well. The test suite plays it and compares the transcript.

Help with a hint, the ways out, a stranger's orders and questions, the boat barred, things
that cannot be taken, and the letter handed over instead of shown. Asked about "key", Hetty
answers about the door key she has just told you of: the iron key, not yet seen, is no topic
yet.
>help
>exits
>hetty, follow me
>ask hetty about walter
>enter boat
>take hetty
>take plover
>take bicycle
>take rain
>hello
>give letter to hetty
>ask hetty about key
>hetty, go north
>hetty, kiss me
>enter boat
>x cat
>take cat
>touch cat
>out

Two things opened at once; an object named twice; a question answered with a noun, then IT.
>n
>e
>take teapot
>look in teapot
>open teapot and teapot
>open teapot
>take key, key
>unlock
>front door
>open it
>e

The dark parlour, a lamp that needs a match, a match struck for nothing; numbers dialled,
and words typed on a dial.
>e
>x telephone
>w
>light lamp
>take matches
>strike match
>light lamp
>blow out lamp
>light it
>take lamp
>e
>dial 1234
>type "hello" on telephone
>dial 2231 on telephone
>sit in armchair
>open bureau
>take all from bureau
>w

Wearing: what cannot be worn, a torch without its battery, what is worn put down.
>u
>wear letter
>open wardrobe
>wear suit
>take torch
>turn on torch
>look in torch
>put letter in torch
>put battery in torch
>put battery in torch
>wear torch
>turn it on
>drop torch
>take off torch
>remove torch
>wear torch
>i
>d

Counting sandbags: none, too many, and a limit of three at a time.
>open trapdoor
>d
>x sandbag
>take 0 sandbags
>take 4 sandbags
>take sandbags
>drop 2 sandbags
>take 2 sandbags
>u

The ladder with full hands, and the gap without waders; THEM for the waders; the gap filled
and blocked, a question answered with a noun, and what is wedged in it.
>w
>w
>d
>w
>put sandbag in gap
>put lamp in gap
>e
>e
>open shed door
>n
>take waders
>wear them
>wear waders
>s
>w
>w
>fill gap with sandbag
>block gap
>sandbag
>put sandbag in gap
>put letter in gap
>take sandbag
>x sandbags

Down the ladder in the dark with the head-torch, and up again.
>e
>drop lamp
>d
>search mud
>take key
>x ladder
>u

Hetty follows, but will not climb down the ladder; a plural topic. Two keys, and UNLOCK takes
the one that fits; then IT. The brake and the winch, the winch without its windlass, UNDO
after a command that took no time, and AGAIN.
>s
>hetty, follow me
>ask hetty about sandbags
>n
>hetty, climb down ladder
>n
>e
>unlock door
>open it
>e
>x sluice
>turn winch
>pull brake
>hetty, pull brake
>turn winch
>w
>w
>s
>e
>n
>take windlass
>score
>undo
>take windlass
>s
>w
>n
>e
>e
>hetty, pull brake
>hetty, wait
>put windlass on spindle
>again
>quit
>yes
