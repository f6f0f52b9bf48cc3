# Folders, a mailbox and address books for the folder picker (F10, F5, F6,
# F9) and the address book picker (F3). Sourced by make-demo.sh in the demo
# directory.

mkdir -p OUT MAIL

cat <<'INI' | crlf > folders.ini
; The folder picker's list: kind, path, description.
; 0 new mail, 1 outbox, 2 a mask of folder files (their display names come
; from the folders themselves), 3 a mailbox file of "From " lines.
0 CNM\ New mail
1 OUT\ Outbox: mail waiting for the gateway
2 VUD\*.VUD
3 MAIL\ARCHIVE.MBX Mailing-list archive
; A mailbox of your own, anywhere on the system, for example:
; 3 ~/mbox My old mailbox
; 3 /var/mail/demo The system mail spool
INI

# One message appended to a folder file: vudmsg FILE FROM SUBJECT DATE, body on stdin.
vudmsg() {
  { printf 'Return-Path: <%s>\n' "$(printf '%s' "$2" | sed 's/.*<\(.*\)>.*/\1/')"
    printf 'Received: from mx.example.net (mx.example.net [192.0.2.25])\n'
    printf '\tby mail.tarnwick.example with ESMTP id 4F2A1C0B3\n\tfor <demo@tarnwick.example>; %s\n' "$4"
    printf 'From: %s\nTo: Demo User <demo@tarnwick.example>\nSubject: %s\nDate: %s\n' "$2" "$3" "$4"
    printf 'Message-ID: <%s.%s@example.net>\nMIME-Version: 1.0\n' "$(printf '%s' "$4" | tr -dc 0-9)" "$$"
    printf 'Content-Type: text/plain; charset=us-ascii\n\n'
    cat
    printf '\032'
  } >> "VUD/$1"
}

folder FAMILY.VUD 'Family'
vudmsg FAMILY.VUD 'Mum <mum@family.example>' 'Sunday lunch' 'Sun, 04 Jan 2026 08:15:00 +0100' <<'MSG'
Hello dear,

lunch is at one on Sunday. Bring the salad if you can.

Love, Mum
MSG
vudmsg FAMILY.VUD 'Tom Kovacs <tom@family.example>' 'Re: Holiday photos' 'Thu, 08 Jan 2026 21:40:12 +0100' <<'MSG'
> Did the photos from the lake come through?

They did, all 43 of them. The one with the boat is the best.

Tom
MSG

folder WORK.VUD 'Work projects'
vudmsg WORK.VUD 'Peter Nagy <peter@example.com>' 'Project plan for Q1' 'Mon, 12 Jan 2026 09:02:33 +0100' <<'MSG'
Hi all,

the plan for the first quarter is in the shared folder. Comments by
Friday, please.

Peter
MSG
vudmsg WORK.VUD 'Carol White <carol@example.com>' 'Re: Project plan for Q1' 'Mon, 12 Jan 2026 11:17:05 +0100' <<'MSG'
Peter Nagy wrote:
> the plan for the first quarter is in the shared folder.

Looks good to me. One question on the second milestone: do we have
the test machines by then?

Carol
MSG
vudmsg WORK.VUD 'Build Robot <builds@ci.example.com>' '[build] nightly #1207 passed' 'Tue, 13 Jan 2026 03:00:41 +0000' <<'MSG'
Nightly build #1207 of branch main passed.

  tests run:    1843
  failures:        0
  duration:    12m 31s
MSG

# A mailbox file as other mail programs keep them: "From " lines, LF ends.
{
  for i in 1 2 3 4; do
    printf 'From list-owner@lists.example.org  Wed Jan %2d 10:0%d:00 2025\n' "$((i + 6))" "$i"
    printf 'Received: from lists.example.org by mail.tarnwick.example; Wed, %d Jan 2025 10:0%d:00 +0000\n' "$((i + 6))" "$i"
    printf 'From: Terminal Users List <list@lists.example.org>\n'
    printf 'To: terminal-users@lists.example.org\n'
    printf 'Subject: [terminal-users] Weekly digest %d\n' "$i"
    printf 'Date: Wed, %d Jan 2025 10:0%d:00 +0000\n' "$((i + 6))" "$i"
    printf 'List-Id: Terminal users <terminal-users.lists.example.org>\n\n'
    printf 'Topics this week: colour schemes, keyboard layouts, part %d.\n\n' "$i"
  done
} > MAIL/ARCHIVE.MBX

# Address books: one address per line, comments begin with ";".
cat <<'ADR' | crlf > ADDRBOOK/WORK.ADR
; Colleagues
Peter Nagy <peter@example.com>
Carol White <carol@example.com>
Build Robot <builds@ci.example.com>
ADR
printf 'Demo User <demo@tarnwick.example>\r\n' > ADDRBOOK/SELF.ADR
