#!/bin/bash
# Builds a throwaway PKI for the TLS tests: nothing secret ships in the repo,
# and every machine gets certificates that are valid "now".
# Usage: make_test_certs.sh OUTDIR [PYTHON]
# PYTHON (python3 on PATH when not given) makes the final rename; the tests
# pass the one they were configured with, since a Mac without developer
# tools answers /usr/bin/python3 with an installation prompt.
set -euo pipefail

out=${1:?usage: make_test_certs.sh OUTDIR [PYTHON]}
python=${2:-python3}
out=${out%/}
[ -e "$out/complete" ] && exit 0

mkdir -p "$(dirname "$out")"
# Built beside OUTDIR (same filesystem) so the final rename is atomic and a
# concurrent caller sees either nothing or the whole set.
work=$(mktemp -d "$out.tmp.XXXXXX")
# openssl is chatty on stderr even when it succeeds: keep its output for failures only.
exec 3>&2 2>"$work/openssl.log"
trap 'rc=$?; [ $rc -eq 0 ] || cat "$work/openssl.log" >&3; rm -rf "$work"' EXIT
cd "$work"

# Our own config keeps the system openssl.cnf from adding surprises.
cat > openssl.cnf <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[loopback]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[wrong_host]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong-host.test
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[many_hosts]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:a.wrong-host.test, IP:2001:db8::7, IP:192.0.2.7, DNS:*.wrong-host.test, DNS:e.wrong-host.test
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
# Only "openssl ca" can back-date a certificate with OpenSSL 3.0.
[ca]
default_ca = backdating
[backdating]
database = index.txt
new_certs_dir = .
serial = serial.txt
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
EOF
export OPENSSL_CONF=$work/openssl.cnf

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" ; }

root() { # name, subject
    key "$1"
    openssl req -new -x509 -config openssl.cnf -key "$1.key" -subj "$2" \
        -sha256 -days 730 -extensions root -out "$1.pem"
}

leaf() { # name, signing CA, extensions section, common name
    key "$1"
    openssl req -new -config openssl.cnf -key "$1.key" -subj "/CN=$4" -out "$1.csr"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" \
        -CAserial serial.srl -CAcreateserial -sha256 -days 365 \
        -extfile openssl.cnf -extensions "$3" -out "$1.pem"
}

root ca "/CN=Corvane Test Root"
# A network's own inspecting CA names its owner as well.
root other_ca "/O=Unrelated Test Networks/CN=Unrelated Test Root"
leaf server ca loopback 127.0.0.1
leaf wrong_host ca wrong_host wrong-host.test
leaf untrusted other_ca loopback 127.0.0.1

key expired
openssl req -new -config openssl.cnf -key expired.key -subj "/CN=127.0.0.1" -out expired.csr
: > index.txt
openssl rand -hex 16 > serial.txt
openssl ca -batch -config openssl.cnf -notext -cert ca.pem -keyfile ca.key \
    -in expired.csr -out expired.pem -extfile openssl.cnf -extensions loopback \
    -startdate 200101000000Z -enddate 210101000000Z
# Valid only from a date no test machine's clock has reached.
openssl ca -batch -config openssl.cnf -notext -cert ca.pem -keyfile ca.key \
    -in expired.csr -out not_yet_valid.pem -extfile openssl.cnf -extensions loopback \
    -startdate 20990101000000Z -enddate 21000101000000Z
cp expired.key not_yet_valid.key

# A valid leaf under an intermediate that expired: the service sends both.
key intermediate
openssl req -new -config openssl.cnf -key intermediate.key -subj "/CN=Corvane Test Intermediate" \
    -out intermediate.csr
openssl ca -batch -config openssl.cnf -notext -cert ca.pem -keyfile ca.key \
    -in intermediate.csr -out intermediate.pem -extfile openssl.cnf -extensions intermediate \
    -startdate 20250101000000Z -enddate 20251129120000Z
leaf under_expired intermediate loopback 127.0.0.1
cat under_expired.pem intermediate.pem > expired_intermediate.pem
cp under_expired.key expired_intermediate.key
leaf many_hosts ca many_hosts many-hosts.test

mkdir final
mv ca.pem ca.key other_ca.pem other_ca.key server.pem server.key \
    wrong_host.pem wrong_host.key untrusted.pem untrusted.key \
    expired.pem expired.key not_yet_valid.pem not_yet_valid.key \
    expired_intermediate.pem expired_intermediate.key many_hosts.pem many_hosts.key final/
chmod 755 final
touch final/complete

# rename(2) onto a missing or empty directory succeeds; onto a finished set
# it fails, which just means another caller got there first. mv would move
# the folder into an existing one instead (only GNU's has -T against that),
# so the rename is asked for directly.
if ! "$python" -c 'import os, sys; os.rename(sys.argv[1], sys.argv[2])' final "$out" 2>/dev/null; then
    [ -e "$out/complete" ] && exit 0
    echo "make_test_certs.sh: $out exists but holds no complete set" >openssl.log
    exit 1
fi
