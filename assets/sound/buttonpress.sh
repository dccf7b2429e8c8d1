# A short, soft tick: a falling sine "pop" over a breath of bright noise.
gen pop.wav synth 0.06 sine 1700-650 synth 0.06 exp amod 12 0 0 0
gen tick.wav synth 0.012 whitenoise synth 0.012 exp amod 60 0 0 0 vol 0.4 highpass 3000
mix both.wav pop.wav tick.wav
fx both.wav effect.wav fade 0 0.06 0.01 gain -n -6
