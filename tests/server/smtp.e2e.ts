// Mail through a configured SMTP relay: a small relay on loopback records what the server sends.
import { createServer, type Server } from "node:net";
import { afterAll, beforeAll, expect, it } from "vitest";
import { readOutbox, startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { freePort, newClient, uniqueEmail, waitFor } from "./support";

interface Delivery {
  from: string;
  to: string[];
  data: string;
}

let stack: HouseholdStack;
let relay: Server;
const deliveries: Delivery[] = [];

function startRelay(port: number): Promise<Server> {
  const server = createServer((socket) => {
    let buffer = "";
    let inData = false;
    let current: Delivery = { from: "", to: [], data: "" };
    socket.write("220 relay.test ESMTP\r\n");
    socket.on("data", (chunk) => {
      buffer += chunk.toString("utf8");
      let nl: number;
      while ((nl = buffer.indexOf("\r\n")) >= 0) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 2);
        if (inData) {
          if (line === ".") {
            inData = false;
            deliveries.push(current);
            current = { from: "", to: [], data: "" };
            socket.write("250 queued\r\n");
          } else {
            current.data += (line.startsWith("..") ? line.slice(1) : line) + "\n";
          }
        } else if (line.startsWith("EHLO")) socket.write("250-relay.test\r\n250 8BITMIME\r\n");
        else if (line.startsWith("MAIL FROM:")) {
          current.from = line.slice(10);
          socket.write("250 ok\r\n");
        } else if (line.startsWith("RCPT TO:")) {
          current.to.push(line.slice(8));
          socket.write("250 ok\r\n");
        } else if (line === "DATA") {
          inData = true;
          socket.write("354 go ahead\r\n");
        } else if (line === "QUIT") {
          socket.end("221 bye\r\n");
        } else socket.write("502 unknown\r\n");
      }
    });
  });
  return new Promise((done) => server.listen(port, "127.0.0.1", () => done(server)));
}

beforeAll(async () => {
  const relayPort = await freePort();
  relay = await startRelay(relayPort);
  stack = await startHouseholdStack({
    port: await freePort(),
    serverArgs: ["--smtp", `127.0.0.1:${relayPort}`, "--smtp-from", "Kinnest <hello@family.test>"],
  });
});
afterAll(async () => {
  await stack?.stop();
  await new Promise((r) => relay?.close(r));
});

it("sends the sign-in mail through the relay and keeps no link or code in the outbox", async () => {
  const email = uniqueEmail("relay");
  const { error } = await newClient(stack.url, stack.anonKey).auth.signInWithOtp({ email });
  expect(error).toBeNull();
  const delivery = await waitFor(() => deliveries.find((d) => d.to.includes(`<${email}>`)), 5000, "the relay");
  expect(delivery.from).toBe("<hello@family.test>");
  expect(delivery.data).toContain(`To: ${email}`);
  expect(delivery.data).toContain("Subject: Your Kinnest sign-in link");
  const code = /code in the app: (\d{6})/.exec(delivery.data)?.[1];
  const token = /verify\?token=([\w-]+)/.exec(delivery.data)?.[1];
  expect(code).toMatch(/^\d{6}$/);
  expect(token).toBeTruthy();

  const kept = await readOutbox(stack.url, email);
  expect(kept).toHaveLength(1);
  expect(kept[0]).toMatchObject({ kind: "sign-in", to: email, subject: "Your Kinnest sign-in link" });
  const text = JSON.stringify(kept);
  expect(text).not.toContain(code);
  expect(text).not.toContain(token);
  expect(kept[0].link).toBeUndefined();
  expect(kept[0].code).toBeUndefined();

  // The code from the delivered mail signs in.
  const { data, error: verifyError } = await newClient(stack.url, stack.anonKey).auth.verifyOtp({
    email,
    token: code!,
    type: "email",
  });
  expect(verifyError).toBeNull();
  expect(data.user?.email).toBe(email);
});
