// A recording notification service on a test desktop's session bus (notification-service.py):
// what the shell sends it, and the user's side (choosing an action, dismissing) as a real
// daemon would report it.
import { type ChildProcess, execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Desktop } from "./harness";
import { waitFor } from "./harness";

const script = resolve(import.meta.dirname, "notification-service.py");

export interface NotifyCall {
  call: "Notify";
  id: number;
  sender: string;
  app_name: string;
  replaces_id: number;
  app_icon: string;
  summary: string;
  body: string;
  actions: string[];
  hints: Record<string, unknown>;
  expire_timeout: number;
}

type Recorded = NotifyCall | { call: "CloseNotification" | "Invoke"; id: number; action?: string };

export class NotificationService {
  private child?: ChildProcess;
  private file = "";

  constructor(private desktop: Desktop) {}

  async start(): Promise<void> {
    this.file = join(this.desktop.home, "notifications.jsonl");
    rmSync(this.file, { force: true });
    // Debian's interpreter, which has python3-gi; a python of another origin may lack it.
    const child = spawn("/usr/bin/python3", [script, this.file], {
      env: this.desktop.env,
      stdio: ["ignore", "pipe", "inherit"],
    });
    this.child = child;
    await new Promise<void>((ready, fail) => {
      let text = "";
      child.stdout!.on("data", (chunk: Buffer) => {
        text += chunk.toString();
        if (text.includes("ready")) ready();
      });
      child.once("exit", (code) => fail(new Error(`the notification service ended (${code})`)));
    });
  }

  /** Everything received so far, in order. */
  calls(): Recorded[] {
    if (!existsSync(this.file)) return [];
    return readFileSync(this.file, "utf8")
      .split("\n")
      .filter((line) => line.trim() !== "")
      .map((line) => JSON.parse(line) as Recorded);
  }

  notifications(): NotifyCall[] {
    return this.calls().filter((c): c is NotifyCall => c.call === "Notify");
  }

  /** Waits for the n-th (1-based) notification the service receives. */
  nth(n: number, timeoutMs = 30_000): Promise<NotifyCall> {
    return waitFor(`notification ${n}`, () => this.notifications()[n - 1], timeoutMs);
  }

  private control(method: string, ...args: string[]): void {
    execFileSync(
      "gdbus",
      [
        "call",
        "--session",
        "--dest",
        "org.freedesktop.Notifications",
        "--object-path",
        "/org/freedesktop/Notifications",
        "--method",
        `org.kinnest.TestControl.${method}`,
        ...args,
      ],
      { env: this.desktop.env },
    );
  }

  /** The user chose `action` on notification `id` ("default": a click on the notification). */
  invoke(id: number, action = "default"): void {
    this.control("Invoke", String(id), action);
  }

  dismiss(id: number): void {
    this.control("Dismiss", String(id));
  }

  async stop(): Promise<void> {
    const child = this.child;
    this.child = undefined;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    await new Promise<void>((done) => {
      const timer = setTimeout(() => {
        child.kill("SIGKILL");
        done();
      }, 5_000);
      child.once("exit", () => {
        clearTimeout(timer);
        done();
      });
      child.kill("SIGTERM");
    });
  }
}
