# Sending: outgoing mail goes as ".101" files into OUT\ (SENDMAIL=1), with a
# signature that draws a tagline, a tagline file and an alias file. The
# copies of sent mail go to VUD\COPYSELF.VUD, which the base demo makes.
mkdir -p OUT
sed 's/^SENDMAIL=.*/SENDMAIL=1\r/' darazo3.ini > darazo3.ini.new && mv darazo3.ini.new darazo3.ini
cat <<'INI' | crlf >> darazo3.ini
SMTPMAIL=OUT\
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
