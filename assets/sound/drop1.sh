# A thud: a low falling sine with a muffled knock of the landing.
gen boom.wav synth 0.35 sine 120-45 synth 0.35 exp amod 2.2 0 0 0 vol 0.6
gen knock.wav synth 0.12 brownnoise synth 0.12 exp amod 7 0 0 0 vol 0.4 lowpass 400 fade 0.003
gen tap.wav synth 0.02 whitenoise synth 0.02 exp amod 40 0 0 0 vol 0.15 bandpass 1200 1q
mix all.wav boom.wav knock.wav tap.wav
fx all.wav effect.wav fade 0 0.35 0.05 gain -n -2
