// A program that uses the package as a TypeScript application would; the node_declarations test
// compiles it in strict mode against index.d.ts, so declarations that do not compile, or that no
// longer describe the calls, fail.
import { open } from 'node:fs/promises';
import { Readable } from 'node:stream';

import * as nemb from '../index.js';

export async function use(): Promise<void> {
  const { secretKey, publicKey }: { secretKey: nemb.SecretKey; publicKey: Buffer } =
    nemb.generateKeyPair();
  const identity: nemb.SigningIdentity = await nemb.SigningIdentity.open(Buffer.alloc(32));
  const container: Buffer = await nemb.encrypt(Buffer.from('x'), [publicKey, 'armor'],
    { fileName: 'a.txt', sender: identity });
  const opened: nemb.Decrypted = nemb.decryptSync(container, secretKey,
    { expectedSender: identity.publicKey });
  const stream: nemb.DecryptStream = nemb.decryptStream(secretKey);
  Readable.from([container]).pipe(nemb.encryptStream(publicKey, { length: 10n })).pipe(stream);
  const signature: Buffer = await identity.signStream([Buffer.from('m')], { context: 'c' });
  const good: boolean = await nemb.verifyStream(Readable.from([]), identity.publicKey, signature);
  const info: nemb.ContainerInfo = nemb.inspectContainer(container);
  const onDisk: nemb.ContainerInfo = await nemb.inspectContainerFile('/tmp/c.nemb');
  const handle = await open('/tmp/c.nemb');
  const fromOpen: nemb.ContainerInfo[] = [await nemb.inspectContainerFile(handle),
    await nemb.inspectContainerFile(handle.fd)];
  await handle.close();
  const id: Buffer = nemb.identityId(Buffer.alloc(0));
  const file: nemb.KeyFileInfo = nemb.inspectKeyFile(await secretKey.protect('passphrase'));
  const spent = new nemb.SpentNonces();
  spent.accept(nemb.newChallenge('p', 1, 2n), signature, identity.publicKey, 1);
  const times: { issuedAt: bigint } = nemb.inspectChallenge(nemb.newChallenge('', 0, 0));
  const devices: nemb.Devices = await nemb.identityDevices(Buffer.alloc(0), Buffer.alloc(0),
    Buffer.alloc(32));
  const history: nemb.HistoryRecord[] = nemb.identityHistorySync(Buffer.alloc(0),
    Buffer.alloc(0), Buffer.alloc(32));
  const signers: Buffer[] = history.map((record) => record.signerId);
  const asked: nemb.EnrolmentRequestInfo = nemb.inspectEnrolmentRequest(Buffer.alloc(0));
  const card: nemb.OpenedCard = nemb.openIdentityCardSync(Buffer.alloc(0), Buffer.alloc(32));
  const root: Buffer = await nemb.tlogRoot(0, 0, nemb.directoryStore('/tmp'));
  const head: nemb.IdentityHead = nemb.decodeIdentityHead(Buffer.alloc(126));
  const checked: { treeSize: bigint; root: Buffer } = nemb.verifyCheckpointSync('', 'o', root);
  const claimed: nemb.UnverifiedCheckpoint = nemb.parseCheckpoint(Buffer.alloc(0));
  const fromId: nemb.Decrypted = await nemb.decrypt(container, secretKey,
    { expectedSender: Buffer.alloc(32) });
  const size: number = nemb.RECIPIENT_PUBLIC_KEY_BYTES;
  const unknown: bigint = nemb.LENGTH_UNKNOWN;
  try {
    nemb.testPanic();
  } catch (error) {
    if (error instanceof nemb.NembError) {
      const fields: [string, number, number | undefined] = [error.code, error.resultCode,
        error.reason];
      void fields;
    }
  }
  secretKey.close();
  void [opened, good, info, onDisk, fromOpen, id, file, times, devices, signers, asked, card, head,
    checked, claimed, fromId, size, unknown];
}
