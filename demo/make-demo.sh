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
SMTPMAIL=OUT\
SENDMAIL=1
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

# Files the mail below carries, made here: a small PNG chart and a one-page PDF.
printf '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\020\000\000\000\020\010\000\000\000\000\072\230\240\275\000\000\000\031\111\104\101\124\170\332\143\140\000\202\377\100\200\114\223\052\100\251\176\030\030\004\356\000\000\300\375\177\201\164\013\236\310\000\000\000\000\111\105\116\104\256\102\140\202' > chart.png
cat > agenda.pdf <<'PDF'
%PDF-1.4
1 0 obj
<< /Type /Catalog /Pages 2 0 R >>
endobj
2 0 obj
<< /Type /Pages /Kids [3 0 R] /Count 1 >>
endobj
3 0 obj
<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 144] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>
endobj
4 0 obj
<< /Length 53 >>
stream
BT /F1 18 Tf 30 70 Td (Agenda: demo day, 10:00) Tj ET
endstream
endobj
5 0 obj
<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>
endobj
xref
0 6
0000000000 65535 f 
0000000009 00000 n 
0000000058 00000 n 
0000000115 00000 n 
0000000241 00000 n 
0000000344 00000 n 
trailer
<< /Size 6 /Root 1 0 R >>
startxref
414
%%EOF
PDF
trap 'rm -f chart.png agenda.pdf' EXIT

# Base64 lines of a file, as mail programs write them.
b64file() { base64 < "$1"; }
# A run of one character: rule CHAR COUNT.
rule() { printf "%${2}s" '' | tr ' ' "$1"; }

cnm 00000001 'Anna Kovacs <anna@example.org>' 'demo@tarnwick.example' 'Welcome to Tarnwick Mail' 'Mon, 05 Jan 2026 09:12:00 +0100' <<'MSG'
Hello,

this is the demo mail directory. Move with the arrow keys and PgDn,
select messages with Insert or Space, search with F7, and leave with Esc.

Enter reads a message. A message with attachments first shows the list of
its parts: Enter shows a part, F2 saves it into the FILES directory. F2 on
the message list saves messages as text.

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
Sziasztok,

itt minden rendben. Tegnap átbicikliztünk Tihanyba, ma a víz mellett
sétáltunk; a tó már be van fagyva a part mentén. Ősszel újra jövünk.

Üdvözlet mindenkinek,
Éva
MSG

boundary='=_tarnwick_demo_boundary'
cnm 00000004 'Peter Nagy <peter@example.com>' 'demo@tarnwick.example' 'Minutes of the meeting (attached)' 'Wed, 14 Jan 2026 11:45:00 +0100' "MIME-Version: 1.0
Content-Type: multipart/mixed; boundary=\"$boundary\"" <<MSG
This is a multi-part message in MIME format.

--$boundary
Content-Type: text/plain; charset=us-ascii

Hi, the minutes are attached, with the chart we looked at and the
agenda of the demo day.

Peter

--$boundary
Content-Type: text/plain; name="minutes.txt"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="minutes.txt"

$(printf 'Minutes of the meeting\n\n1. The demo works.\n2. Everybody reads mail in the terminal.\n' | base64)

--$boundary
Content-Type: image/png; name="chart.png"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="chart.png"

$(b64file chart.png)

--$boundary
Content-Type: application/pdf; name="agenda.pdf"
Content-Transfer-Encoding: base64
Content-Disposition: attachment; filename="agenda.pdf"

$(b64file agenda.pdf)

--$boundary--
MSG

# A thread of three.
cnm 00000005 'Carol White <carol@example.com>' 'demo@tarnwick.example' 'Trip to the Tatra mountains' 'Tue, 02 Sep 2025 19:04:00 +0200' <<'MSG'
Hi all,

shall we go hiking in the Tatras at the end of the month? I can drive;
there is room for three more in the car. The hut at Zelené pleso has
beds free on the weekend of the 27th.

Carol
MSG

cnm 00000006 'Bob Smith <bob@example.net>' 'Carol White <carol@example.com>' 'Re: Trip to the Tatra mountains' 'Wed, 03 Sep 2025 07:41:00 +0200' 'In-Reply-To: <00000005@tarnwick.example>
References: <00000005@tarnwick.example>' <<'MSG'
Count me in. I will bring the stove and the map.

Carol White wrote:
> shall we go hiking in the Tatras at the end of the month? I can drive;
> there is room for three more in the car.

Bob
MSG

cnm 00000007 'Carol White <carol@example.com>' 'Bob Smith <bob@example.net>' 'Re: Trip to the Tatra mountains' 'Thu, 04 Sep 2025 21:15:00 +0200' 'In-Reply-To: <00000006@tarnwick.example>
References: <00000005@tarnwick.example> <00000006@tarnwick.example>' <<'MSG'
Great, that makes two of us with the demo user. We leave Friday at six.

Bob Smith wrote:
> Count me in. I will bring the stove and the map.
MSG

# A second thread, the reply in quoted-printable UTF-8.
cnm 00000008 'IT Operations <ops@tarnwick.example>' 'all@tarnwick.example' 'Server migration on Saturday' 'Thu, 20 Nov 2025 16:30:00 +0100' <<'MSG'
Dear colleagues,

the mail server moves to new hardware on Saturday between 8:00 and
12:00. Mail sent in that time waits at the gateway and arrives later.

IT Operations
MSG

cnm 00000009 "=?UTF-8?Q?D=C3=A1vid_Horv=C3=A1th?= <david@example.hu>" 'IT Operations <ops@tarnwick.example>' 'Re: Server migration on Saturday' 'Thu, 20 Nov 2025 17:02:00 +0100' 'In-Reply-To: <00000008@tarnwick.example>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable' <<'MSG'
K=C3=B6sz=C3=B6n=C3=B6m, a mentést p=C3=A9nteken este lefuttatom, hogy szomb=
aton reggelre k=C3=A9sz legyen.

D=C3=A1vid
MSG

# Text and HTML, as shops send it.
alt='=_alt_4711'
cnm 00000010 'Webshop <orders@shop.example>' 'demo@tarnwick.example' 'Your order #4711 has shipped' 'Mon, 01 Dec 2025 10:05:00 +0100' "MIME-Version: 1.0
Content-Type: multipart/alternative; boundary=\"$alt\"" <<MSG
--$alt
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

Your order #4711 is on its way: 1 x mechanical keyboard, 1 x USB cable.
Tracking number: TW-2025-12-0471.

--$alt
Content-Type: text/html; charset=utf-8
Content-Transfer-Encoding: quoted-printable

<html><body><h1>Your order #4711 is on its way</h1>
<p>1 x mechanical keyboard, 1 x USB cable.</p>
<p>Tracking number: <b>TW-2025-12-0471</b></p></body></html>

--$alt--
MSG

# An ISO-8859-2 letter with an invoice whose name is written the RFC 2231 way.
inv='=_invoice_2025_12'
cnm 00000011 "=?ISO-8859-2?Q?T=F3th_B=E9la?= <bela@example.hu>" 'demo@tarnwick.example' '=?ISO-8859-2?Q?Sz=E1mla_2025/12?=' 'Mon, 15 Dec 2025 09:00:00 +0100' "MIME-Version: 1.0
Content-Type: multipart/mixed; boundary=\"$inv\"" <<MSG
--$inv
Content-Type: text/plain; charset=ISO-8859-2
Content-Transfer-Encoding: quoted-printable

Tisztelt =DCgyfel=FCnk!

Mell=E9kelj=FCk a decemberi sz=E1ml=E1t. K=F6sz=F6nj=FCk, hogy minket v=E1=
lasztott.

--$inv
Content-Type: application/pdf
Content-Disposition: attachment;
 filename*=UTF-8''sz%C3%A1mla_2025_12.pdf
Content-Transfer-Encoding: base64

$(b64file agenda.pdf)

--$inv--
MSG

# A web mail message: the UTF-8 text itself in base64.
cnm 00000012 'Mama <mama@example.hu>' 'demo@tarnwick.example' "=?UTF-8?B?$(b64 'Karácsony')?=" 'Sat, 20 Dec 2025 08:12:00 +0100' 'MIME-Version: 1.0
Content-Type: text/plain; charset="UTF-8"
Content-Transfer-Encoding: base64' <<MSG
$(printf 'Kisfiam!\n\nKarácsonykor várunk benneteket, a bejglit már megsütöttem.\nHozzatok meleg ruhát, hideg lesz.\n\nPuszi, Anya\n' | base64)
MSG

# An old-style message with a uuencoded file in its text.
cnm 00000013 'Old Timer <old@example.net>' 'demo@tarnwick.example' 'The old tools, uuencoded' 'Mon, 11 Mar 2024 20:00:00 +0100' <<'MSG'
Here are my notes, the way we sent files in the old days:

begin 644 notes.txt
G3F]T97,@9G)O;2!T:&4@;VQD('1O;VQS+@I3=&EL;"!W;W)K<RX*
`
end

Enjoy.
MSG

# A forwarded message kept whole as an attachment.
fwd='=_fwd_budget'
cnm 00000014 'Anna Kovacs <anna@example.org>' 'demo@tarnwick.example' 'Fwd: Budget 2026' 'Thu, 08 Jan 2026 13:20:00 +0100' "MIME-Version: 1.0
Content-Type: multipart/mixed; boundary=\"$fwd\"" <<MSG
--$fwd
Content-Type: text/plain; charset=us-ascii

For your information, see the forwarded message.

--$fwd
Content-Type: message/rfc822
Content-Disposition: attachment; filename="Budget 2026.eml"

From: Peter Nagy <peter@example.com>
To: Anna Kovacs <anna@example.org>
Subject: Budget 2026
Date: Wed, 07 Jan 2026 17:45:00 +0100

Anna, the budget for 2026 is approved as planned: two new laptops and
the training in March.

Peter

--$fwd--
MSG

cnm 00000015 'Grace Lee <grace@example.org>' 'demo@tarnwick.example' 'Lunch?' 'Mon, 12 Jan 2026 11:58:00 +0100' <<'MSG'
Lunch at the Italian place at 12:30?
MSG

cnm 00000016 'Tarnwick Weekly <weekly@news.example>' 'demo@tarnwick.example' 'Tarnwick Weekly: terminals are back' 'Mon, 06 Oct 2025 06:00:00 +0200' <<'MSG'
This week: why people are going back to reading their mail in a terminal, and what they gain by it. A full-screen reader starts in a blink, works over the slowest connection, and keeps every message in plain files that outlive any program.
Also inside: keyboard shortcuts worth learning, a short history of the uuencoded attachment, and the winners of our photo contest.
MSG

# Digests of the three layouts; Enter opens each as a list of its articles.
hix=$(rule = 55)
cnm 00000017 'HIX TIPP <hix@hix.tarnwick.example>' 'demo@tarnwick.example' 'HIX TIPP *** 2025. oktober 12. *** #1234' 'Sun, 12 Oct 2025 04:00:00 +0200' <<MSG
HIX TIPP #1234, 2025. oktober 12.

Tartalom:
  1. Regi laptop uj elete
  2. Kerekparut a Balaton korul
  3. Hol javitanak esernyot?

$hix
Felado : Kiss Ferenc [Budapest]
E-mail : feri@example.hu [mailto:feri@example.hu]
Temakor: Regi laptop uj elete ( 3 sor )
Idopont: Sat Oct 11 18:22:05 CEST 2025

Egy tizeves laptopra feltettem egy konnyu Linuxot, es ujra hasznalhato:
levelezesre, szovegszerkesztesre boven eleg. Egy SSD csoda teszi.
Ki tud jo, konnyu levelezo programot hozza?

$hix
Felado : Nagy Anna [Szeged]
E-mail : anna.nagy@example.hu [mailto:anna.nagy@example.hu]
Temakor: Kerekparut a Balaton korul ( 2 sor )
Idopont: Sat Oct 11 20:10:44 CEST 2025

A teljes kor kb. 200 km, harom nap alatt kenyelmesen megteheto.
Tihanynal erdemes komppal atkelni Szantodra.

$hix
Felado : Horvath David [Pecs]
E-mail : david@example.hu [mailto:david@example.hu]
Temakor: Hol javitanak esernyot? ( 1 sor )
Idopont: Sun Oct 12 01:02:03 CEST 2025

Tud valaki Pecsett esernyojavitot?

$hix

A HIX TIPP a HIX hirlevelek egyike.
MSG

dash70=$(rule - 70)
dash30=$(rule - 30)
cnm 00000018 'coder-list@lists.example.org' 'demo@tarnwick.example' 'coder-list Digest, Vol 12, Issue 3' 'Wed, 05 Nov 2025 12:00:00 +0100' <<MSG
Send coder-list mailing list submissions to
	coder-list@lists.example.org

Today's Topics:

   1. Tabs or spaces (Eve Adams)
   2. Re: Tabs or spaces (Frank Miller)
   3. A tiny base64 decoder (Grace Lee)

$dash70

Date: Tue, 04 Nov 2025 09:15:00 +0100
From: Eve Adams <eve@example.org>
Subject: Tabs or spaces

Our new project needs a style guide. Tabs or spaces, and why?

Eve

$dash30

Date: Tue, 04 Nov 2025 10:02:00 +0100
From: Frank Miller <frank@example.net>
Subject: Re: Tabs or spaces

Spaces, and let the formatter decide the rest. Check the format in
with the code and nobody argues again.

$dash30

Date: Wed, 05 Nov 2025 08:30:00 +0100
From: Grace Lee <grace@example.org>
Subject: A tiny base64 decoder

Four characters give three bytes; a table of 256 entries does the rest.

$dash30

End of coder-list Digest, Vol 12, Issue 3
*****************************************
MSG

hu_rule="$(printf '%s' "$(rule - 27 | sed 's/-/- /g')")-"
hu_sep="$(printf '=3D%.0s' $(seq 25))="
cnm 00000019 'coder_hu <coder_hu@lists.example.hu>' 'demo@tarnwick.example' 'coder_hu #0542' 'Fri, 07 Nov 2025 06:00:00 +0100' <<MSG
coder_hu #0542 tartalma:
   1. Ekezetes betuk a terminalban
   2. Re: Ekezetes betuk a terminalban
**********************************************************
 
Felado: Kiss Ferenc <feri@example.hu>
Temakor: =?ISO-8859-2?Q?=C9kezetes_bet=FBk_a_termin=E1lban?=
$hu_rule
Az =E9kezetes bet=FBk n=E1lam k=E9rd=F5jelk=E9nt jelennek meg. Mit
=E1ll=EDtsak be?
$hu_sep
Felado: Szabo Eva <eva@example.hu>
Temakor: Re: =?ISO-8859-2?Q?=C9kezetes_bet=FBk_a_termin=E1lban?=
$hu_rule
Az UTF-8 locale kell, =E9s egy bet=FBk=E9szlet, amelyben =F5 =E9s =FB is
van.
$hu_sep
Felado: Toth Bela <bela@example.hu>
Temakor: Re: =?ISO-8859-2?Q?=C9kezetes_bet=FBk_a_termin=E1lban?=
$hu_rule
Nekem a LANG be=E1ll=EDt=E1sa seg=EDtett.
$hu_sep
Vege a coder_hu #0542 szamanak.
MSG

# Older mail to page through, one line each: sender|subject|date|body.
n=20
while IFS='|' read -r from subject date body; do
  name=$(printf '%08d' "$n")
  printf '%s\n' "$body" | cnm "$name" "$from" 'demo@tarnwick.example' "$subject" "$date"
  n=$((n + 1))
done <<'OLDER'
Bob Smith <bob@example.net>|Re: Plans for the weekend|Sat, 13 Jan 2024 10:02:00 +0100|Saturday works for me; I will book the court for ten.
=?ISO-8859-2?Q?T=F3th_B=E9la?= <bela@example.hu>|=?ISO-8859-2?Q?Sz=E1mla_2024/02?=|Thu, 15 Feb 2024 09:00:00 +0100|The February invoice is ready for you.
carol@example.com (Carol White)|Photos from the lake|Sun, 07 Apr 2024 21:40:00 +0200|The photos are on the shared drive, folder 2024-04.
Mailing List <list@lists.example.org>|List news: new moderators|Wed, 22 May 2024 06:00:00 +0200|Two new moderators join the list this month; welcome them.
Grace Lee <grace@example.org>|Book recommendation|Fri, 14 Jun 2024 17:25:00 +0200|You should read "The Soul of a New Machine" this summer.
Frank Miller <frank@example.net>|Conference talk accepted|Mon, 29 Jul 2024 12:12:00 +0200|My talk on text user interfaces was accepted for October.
Peter Nagy <peter@example.com>|Quarterly report draft|Tue, 01 Oct 2024 15:30:00 +0200|Please look at the draft before Thursday; comments in the margin.
Eve Adams <eve@example.org>|Re: Quarterly report draft|Wed, 02 Oct 2024 08:45:00 +0200|Looks good; the figures in table 3 need the new totals.
Anna Kovacs <anna@example.org>|Happy new year!|Wed, 01 Jan 2025 00:05:00 +0100|All the best for 2025, and thanks for the help this year.
Bob Smith <bob@example.net>|Moving house|Sat, 15 Mar 2025 11:00:00 +0100|We move on the 29th; the new address follows soon.
OLDER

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
