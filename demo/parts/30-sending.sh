# Sending: outgoing mail goes as ".101" files into OUT\ (SENDMAIL=1), with a
# signature that draws a tagline, a tagline file and an alias file. The
# copies of sent mail go to VUD\COPYSELF.VUD, which the base demo makes.
# SENDMAIL and SMTPMAIL are set once, in the base demo's darazo3.ini.
mkdir -p OUT
cat <<'INI' | crlf >> darazo3.ini
SIGNFILE=signature.txt
TAGLINES=taglines.txt
ALIASFILE=aliases.adr
SERVER=mail
DOMAIN=.tarnwick.example
INI

cat <<'SIG' | crlf > signature.txt

-- 
Demo User, Tarnwick Mail demo
%tagline
SIG

cat <<'TAGS' | crlf > taglines.txt
Mail read offline is mail read twice.
The best message is the one you answered.
A folder a day keeps the inbox at bay.
TAGS

cat <<'ALIASES' | crlf > aliases.adr
anna Anna Kovacs <anna@example.org>
peter Peter Nagy <peter@example.com>
eva eva@example.hu
ALIASES
