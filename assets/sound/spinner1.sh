# A whirr: air chopped by the turning blades, speeding up and running down, over a low hum.
gen air.wav synth 1.3 pinknoise synth 1.3 sine amod 9-24 0 vol 0.5 bandpass 900 0.7q
gen hum.wav synth 1.3 sine 140-240 vol 0.12
mix whirr.wav air.wav hum.wav
fx whirr.wav effect.wav fade q 0.25 1.3 0.55 gain -n -6
