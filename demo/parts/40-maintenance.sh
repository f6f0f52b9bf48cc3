# Folder maintenance: a filters file (Ctrl+F), a folder with a duplicate
# ("?"), a folder out of date order (Tab) and a folder for the filter's
# catch. Sourced by make-demo.sh in the demo directory.

mkdir -p OLDMAIL

cat <<'INI' | crlf > filters.ini
; Tarnwick Mail demo filters, tried from top to bottom on the shown list.
; A one-word pattern, a blank and the folder:   alerts OLDMAIL\ALERTS.VUD
; Several words go in double quotes; * alone takes the messages with an
; attachment mark. Case does not matter.
"list news" OLDMAIL\LISTS.VUD
tatra OLDMAIL\TRIPS.VUD
INI

# A folder in OLDMAIL: oldfolder FILE NAME; oldmsg FILE ID FROM SUBJECT DATE, body on stdin.
oldfolder() {
  printf '%s' "$2" > "OLDMAIL/$1"
  head -c $((128 - ${#2})) /dev/zero >> "OLDMAIL/$1"
}
oldmsg() {
  { printf 'Received: from mx.example.net by mail.tarnwick.example;\n\t%s\n' "$5"
    printf 'From: %s\nTo: Demo User <demo@tarnwick.example>\nSubject: %s\nDate: %s\n' "$3" "$4" "$5"
    printf 'Message-ID: <%s@example.net>\n\n' "$2"
    cat
    printf '\032'
  } >> "OLDMAIL/$1"
}

oldfolder LISTS.VUD 'Mailing lists'
oldfolder TRIPS.VUD 'Trips'

oldfolder DUPES.VUD 'Fetched twice'
oldmsg DUPES.VUD trip-1 'Anna Kovacs <anna@example.org>' 'Our trip in May' 'Tue, 03 Mar 2020 09:00:00 +0100' <<'MSG'
Shall we go to the lake in May?
MSG
oldmsg DUPES.VUD books-1 'Bob Smith <bob@example.net>' 'Books to read' 'Wed, 04 Mar 2020 10:30:00 +0100' <<'MSG'
Three books for the long evenings.
MSG
oldmsg DUPES.VUD trip-1 'Anna Kovacs <anna@example.org>' 'Our trip in May' 'Tue, 03 Mar 2020 09:00:00 +0100' <<'MSG'
Shall we go to the lake in May?
MSG
oldmsg DUPES.VUD trip-2 'Anna Kovacs <anna@example.org>' 'Re: Our trip in May' 'Thu, 05 Mar 2020 18:45:00 +0100' <<'MSG'
The lake it is, then.
MSG

oldfolder UNSORTED.VUD 'Out of date order'
oldmsg UNSORTED.VUD note-3 'Carol White <carol@example.com>' 'Third note' 'Fri, 15 May 2020 12:00:00 +0200' <<'MSG'
The third note, stored first.
MSG
oldmsg UNSORTED.VUD note-1 'Carol White <carol@example.com>' 'First note' 'Mon, 06 Jan 2020 08:00:00 +0100' <<'MSG'
The first note.
MSG
oldmsg UNSORTED.VUD note-4 'Carol White <carol@example.com>' 'Fourth note' 'Sat, 20 Jun 2020 16:20:00 +0200' <<'MSG'
The fourth note.
MSG
oldmsg UNSORTED.VUD note-2 'Carol White <carol@example.com>' 'Second note' 'Tue, 11 Feb 2020 09:10:00 +0100' <<'MSG'
The second note.
MSG

# The folder picker lists the OLDMAIL folders before those of VUD, so that
# VUD, the last mask read, stays the directory where F9 makes new folders.
if [ -f folders.ini ]; then
  awk '/^2 VUD\\\*\.VUD/ && !done { print "2 OLDMAIL\\*.VUD\r"; done = 1 }
       { print }
       END { if (!done) print "2 OLDMAIL\\*.VUD\r" }' folders.ini > folders.ini.new
  mv folders.ini.new folders.ini
fi
