The everyday verbs that players type on The Keeper's Light, as a command script (lines that
begin with ">" are commands, the others are notes), played on the way through the whole
story: gestures and the senses, handling things in new ways, clothes, talking, numbers in
words, and the commands about the game. The test suite plays it and compares the transcript.

On the jetty: the verbs that need no object, the sky and the wind, and the commands about
the game.
>x sky
>x wind
>take wind
>listen to wind
>x salt
>smell
>jump
>sit
>stand
>sleep
>wake up
>think
>pray
>sing
>dance
>z
>hello
>yes
>no
>sorry
>damn it
>version
>credits
>exits
>notify
>notify on

Handling things: throwing, moving, breaking, eating and the rest, and what nobody does to
themselves.
>throw key
>take key
>throw key at dinghy
>take key
>throw key at me
>move dinghy
>move key
>push dinghy
>kiss dinghy
>attack dinghy
>break dinghy
>eat key
>drink sea
>taste key
>touch dinghy
>drink
>sea
>follow dinghy
>wake dinghy
>talk to dinghy
>sit on jetty
>kiss me
>kill me
>follow me

Up the path and into the boathouse, looking at everything the descriptions name.
>n
>x jetty
>x hump
>x roof
>exits
>unlock door
>open it
>w
>x boathouse
>x walls
>x floor
>x oars
>x chisels
>take all from bench
>e
>e

The kitchen, with its front door, which stays open.
>x kitchen
>x front door
>close front door
>x wall
>x doorway
>x path
>smell
>l
>read note
>take lantern
>n

The study, and a drawer named by a number in words.
>x study
>smell
>x smoke
>take smoke
>x numbers
>search desk
>take logbook
>examine book
>red
>open drawer seven
>take mantle
>s
>up

The bedroom: the keeper's coat is to be worn, and its pocket searched; two candles are
counted in words.
>x room
>x eaves
>close door
>sit on bed
>wear coat
>i
>x me
>x coat
>look in coat
>take key
>drop coat
>take off coat
>i
>wear
>remove coat
>put coat on
>take two candles
>drop two candles
>superbrief
>d
>verbose
>w
>n

The tower: a numbered lock, the tower from the inside, the dark cellar.
>x column
>x dusk
>type 1868 on lock
>n
>x tower
>enter tower
>x floor
>d
>exits
>turn on lantern
>x vault
>x ceiling
>smell
>smell paraffin
>unlock chest with key
>open it
>take matches
>up
>up
>up

The watch room: Sprocket asleep and awake. The coat is worn, so it does not count against
the two things the ladder allows.
>x room
>sit on chair
>x barometer
>read almanacs
>hello
>talk to sprocket
>say "keep the light"
>hello sprocket
>yes
>kiss sprocket
>follow sprocket
>sprocket, turn valve
>wind clockwork
>again
>g
>drop all except mantle and matches
>i
>exits
>up

The lantern, with score notices off; once the light turns, the lantern looks different.
>x lantern
>x glass
>put mantle on lamp
>notify off
>light lamp
>wait
>look
>x lens
>x sky
>version
>quit
>yes
