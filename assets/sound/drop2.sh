# A lighter thud with one small bounce after it.
gen thud.wav synth 0.22 sine 150-60 synth 0.22 exp amod 3.5 0 0 0 vol 0.6
gen knock.wav synth 0.08 brownnoise synth 0.08 exp amod 10 0 0 0 vol 0.4 lowpass 500 fade 0.003
mix first.wav thud.wav knock.wav
fx first.wav bounce.wav vol 0.35
at 0.19 bounce.wav bounce_later.wav
mix all.wav first.wav bounce_later.wav
fx all.wav effect.wav fade 0 0.42 0.05 gain -n -3
