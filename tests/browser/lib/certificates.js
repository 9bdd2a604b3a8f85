// Certificates made by the tests with the openssl command: a certification
// authority of the tests' own, and A1 certificates (PKCS#12) it issues, as an
// authority of ICP-Brasil hands a shop its ".pfx": a key and a certificate
// with the subject, serial and validity asked for, exported under a password.
// The validity and serial are given whole, so a test knows what the screens
// must show without reading the certificate back.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeTempDir } from './system.js';

function openssl(args) {
  execFileSync('openssl', args, { stdio: 'pipe' });
}

// The authority: its key and certificate (the file a server that asks for a
// client certificate trusts).
export function makeCa(commonName = 'Autoridade Certificadora de Testes') {
  const dir = makeTempDir('mervana-ca-');
  const key = path.join(dir, 'ca.key');
  const pem = path.join(dir, 'ca.pem');
  openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', pem, '-days', '3650',
    '-subj', `/C=BR/O=ICP-Brasil/CN=${commonName}`, '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  return { dir, key, pem };
}

// subject: "/C=BR/O=ICP-Brasil/CN=NAME:CNPJ"; from, until: "YYYYMMDDHHMMSSZ";
// serial: hexadecimal digits. Answers the file's bytes and name.
export function makeA1(ca, { subject, password, from = '20240101000000Z', until = '20301231235959Z',
  serial = '0A1B2C3D4E5F', name = 'empresa.pfx' }) {
  const dir = makeTempDir('mervana-a1-');
  const file = (n) => path.join(dir, n);
  fs.writeFileSync(file('index.txt'), '');
  fs.writeFileSync(file('serial'), `${serial}\n`);
  fs.writeFileSync(file('ca.cnf'), [
    '[ca]', 'default_ca = teste',
    '[teste]', `dir = ${dir}`, 'database = $dir/index.txt', 'serial = $dir/serial', 'new_certs_dir = $dir',
    'default_md = sha256', 'policy = livre', 'unique_subject = no', 'copy_extensions = none', 'x509_extensions = a1',
    '[livre]', 'countryName = optional', 'organizationName = optional', 'organizationalUnitName = optional',
    'commonName = supplied',
    '[a1]', 'basicConstraints = CA:FALSE', 'keyUsage = digitalSignature, nonRepudiation, keyEncipherment',
    'extendedKeyUsage = clientAuth, emailProtection', '',
  ].join('\n'));
  openssl(['req', '-new', '-newkey', 'rsa:2048', '-nodes', '-keyout', file('key.pem'), '-out', file('req.pem'),
    '-subj', subject]);
  openssl(['ca', '-batch', '-config', file('ca.cnf'), '-cert', ca.pem, '-keyfile', ca.key, '-in', file('req.pem'),
    '-out', file('cert.pem'), '-startdate', from, '-enddate', until, '-notext']);
  openssl(['pkcs12', '-export', '-inkey', file('key.pem'), '-in', file('cert.pem'), '-certfile', ca.pem,
    '-out', file(name), '-passout', `pass:${password}`]);
  return { name, bytes: fs.readFileSync(file(name)) };
}
