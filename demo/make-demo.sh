#!/bin/sh
# Lays out a demo mail directory: darazo3.ini, the new-mail directory with
# messages of several kinds and years, two folders, an address book and an
# attachment directory. Usage: make-demo.sh DIR
set -eu
out=${1:?usage: make-demo.sh DIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out/CNM" "$out/VUD" "$out/ADDRBOOK" "$out/FILES"
cd "$out"

crlf() { sed 's/$/\r/'; }
b64() { printf '%s' "$1" | base64 | tr -d '\n'; }

cat <<'INI' | crlf > darazo3.ini
; Tarnwick Mail demo configuration
NEWMAIL=CNM\
FOLDER_DIR=VUD\
ADDRESSBOOK=ADDRBOOK\
ATTACH_DIR=FILES\
MSG_DIR=CNM\
SMTPMAIL=OUT\
SENDMAIL=8
FROM=Demo User <demo@tarnwick.example>
ORGANIZATION=Tarnwick Mail demo
COPYSELF1=VUD\COPYSELF.VUD
INI

# One new-mail message: cnm FILE FROM TO SUBJECT DATE [HEADERS], body on
# stdin. HEADERS are further header lines (one a line, such as the MIME
# ones), written before the empty line that ends the header.
cnm() {
  { printf 'Received: from gateway.tarnwick.example by tarnwick.example; %s\n' "$5"
    printf 'From: %s\nTo: %s\nSubject: %s\nDate: %s\n' "$2" "$3" "$4" "$5"
    printf 'Message-ID: <%s@tarnwick.example>\n' "$1"
    if [ -n "${6:-}" ]; then printf '%s\n' "$6"; fi
    printf '\n'
    cat
  } | crlf > "CNM/$1.CNM"
}

cnm 00000001 'Anna Kovacs <anna@example.org>' 'demo@tarnwick.example' 'Welcome to Tarnwick Mail' 'Mon, 05 Jan 2026 09:12:00 +0100' <<'MSG'
Hello,

this is the demo mail directory. Move with the arrow keys and PgDn,
select messages with Insert or Space, search with F7, and leave with Esc.

Anna
MSG

cnm 00000002 "=?ISO-8859-2?Q?Kov=E1cs_=C1rp=E1d?= <arpad@example.hu>" 'demo@tarnwick.example' '=?ISO-8859-2?Q?=C1rv=EDzt=FBr=F5_t=FCk=F6rf=FAr=F3g=E9p?=' 'Tue, 06 Jan 2026 14:03:10 +0100' 'MIME-Version: 1.0
Content-Type: text/plain; charset=ISO-8859-2
Content-Transfer-Encoding: quoted-printable' <<'MSG'
Szia!

Ez egy pr=F3ba lev=E9l =E9kezetes bet=FBkkel: =E1rv=EDzt=FBr=F5 t=FCk=F6rf=
=FAr=F3g=E9p, =C1RV=CDZT=DBR=D5 T=DCK=D6RF=DAR=D3G=C9P.

=DCdv=F6zlettel,
=C1rp=E1d
MSG

cnm 00000003 "=?UTF-8?B?$(b64 'Szabó Éva')?= <eva@example.hu>" 'demo@tarnwick.example' "=?UTF-8?B?$(b64 'Üdvözlet a Balatonról')?=" 'Sat, 10 Jan 2026 18:30:00 +0100' 'MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit' <<'MSG'
Sziasztok, itt minden rendben.
MSG

boundary='=_tarnwick_demo_boundary'
cnm 00000004 'Peter Nagy <peter@example.com>' 'demo@tarnwick.example' 'Minutes of the meeting (attached)' 'Wed, 14 Jan 2026 11:45:00 +0100' "MIME-Version: 1.0
Content-Type: multipart/mixed; boundary=\"$boundary\"" <<MSG
This is a multi-part message in MIME format.

--$boundary
Content-Type: text/plain; charset=us-ascii

Hi, the minutes are attached.

Peter

--$boundary
Content-Type: text/plain; name="minutes.txt"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="minutes.txt"

$(printf 'Minutes of the meeting\n\n1. The demo works.\n2. Everybody reads mail in the terminal.\n' | base64)

--$boundary--
MSG

# Enough further mail to page through, over several years.
n=5
for year in 2021 2022 2023 2024 2025; do
  for month in Jan Mar May Jul Sep Nov; do
    case $((n % 4)) in
      0) from='Mailing List <list@lists.example.org>'; subject="List news, $month $year" ;;
      1) from='Bob Smith <bob@example.net>'; subject="Re: Plans for $month" ;;
      2) from="=?ISO-8859-2?Q?T=F3th_B=E9la?= <bela@example.hu>"; subject="=?ISO-8859-2?Q?Sz=E1mla_${month}_${year}?=" ;;
      3) from='carol@example.com (Carol White)'; subject="Photos from $month $year" ;;
    esac
    name=$(printf '%08d' "$n")
    day=$(( (n % 27) + 1 ))
    cnm "$name" "$from" 'demo@tarnwick.example' "$subject" "Thu, $day $month $year 08:$((10 + n % 50)):00 +0100" <<MSG
Message number $n of the demo.

Nothing important, just something to page through.
MSG
    n=$((n + 1))
  done
done

# A folder: 128-byte header (the display name, then zero bytes), messages ended by 0x1A.
folder() {
  printf '%s' "$2" > "VUD/$1"
  head -c $((128 - ${#2})) /dev/zero >> "VUD/$1"
}
folder MAIN.VUD 'Main folder'
folder COPYSELF.VUD 'Copies of sent mail'
for i in 1 2 3; do
  { printf 'From: Anna Kovacs <anna@example.org>\nTo: demo@tarnwick.example\n'
    printf 'Subject: Kept message %s\nDate: Fri, %s Feb 2019 10:00:00 +0100\n\n' "$i" "$i"
    printf 'A message kept in the main folder.\n\032'
  } >> VUD/MAIN.VUD
done

printf 'anna@example.org\r\npeter@example.com\r\neva@example.hu\r\n' > ADDRBOOK/FRIENDS.ADR
printf 'A file to attach.\r\n' > FILES/README.TXT

# Each area of the program adds the demo files it needs in a script of its
# own under demo/parts/, run here in name order in the demo directory.
for part in "$here"/parts/*.sh; do
  if [ -f "$part" ]; then . "$part"; fi
done
