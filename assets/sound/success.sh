# A bright chime: a rising C major arpeggio of glockenspiel-like bells with a little room.
bell() { # bell OUT FREQ: a fundamental with the bar's high, inharmonic partials
    gen "$1.f.wav" synth 1.1 sine "$2" synth 1.1 exp amod 0.75 0 0 0 vol 0.5
    gen "$1.p.wav" synth 0.5 sine "$(awk -v f="$2" 'BEGIN { print f * 2.76 }')" synth 0.5 exp amod 1.6 0 0 0 vol 0.15
    mix "$1" "$1.f.wav" "$1.p.wav"
}
bell c6.wav 1046.5
bell e6.wav 1318.5
bell g6.wav 1568.0
bell c7.wav 2093.0
at 0.09 e6.wav e6l.wav
at 0.18 g6.wav g6l.wav
at 0.27 c7.wav c7l.wav
mix all.wav c6.wav e6l.wav g6l.wav c7l.wav
fx all.wav effect.wav vol 0.5 reverb 30 50 40 fade 0 1.6 0.3 gain -n -4
