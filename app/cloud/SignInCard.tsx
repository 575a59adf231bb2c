import { useEffect, useRef, useState } from "preact/hooks";
import { Button, Card, Field, StandardInput } from "../kit";
import { sendSignInLink, verifyFallbackMessage, verifySignInCode } from "./auth";
import { messageOf } from "./errors";
import { takeLinkError } from "./linkError";
import { signInCodeInput, signInCodeLength } from "./signInCode";

export const sendFallbackMessage = "Could not send the link.";

export interface SignInCardProps {
  sendLink?: (email: string) => Promise<void>;
  verifyCode?: (email: string, code: string) => Promise<void>;
  /** Why the sign-in link that opened the page was refused, if it was. */
  linkError?: () => string | null;
}

/** Asks for an e-mail address, sends the sign-in link, then offers the code from the e-mail. */
export function SignInCard({
  sendLink = sendSignInLink,
  verifyCode = verifySignInCode,
  linkError = takeLinkError,
}: SignInCardProps) {
  const [email, setEmail] = useState("");
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(linkError);
  const [code, setCode] = useState("");
  const [verifying, setVerifying] = useState(false);
  const emailBox = useRef<HTMLDivElement>(null);
  const codeForm = useRef<HTMLFormElement>(null);

  // Each step starts with focus in its field: the address, then the code once the mail is sent.
  useEffect(() => {
    const step = sent ? codeForm.current : emailBox.current;
    step?.querySelector("input")?.focus();
  }, [sent]);

  const send = async () => {
    if (sending || email === "") return;
    setError(null);
    setSending(true);
    try {
      await sendLink(email);
      setCode("");
      setSent(true);
    } catch (thrown) {
      setError(messageOf(thrown, sendFallbackMessage));
    } finally {
      setSending(false);
    }
  };

  const verify = async () => {
    if (verifying || code.length !== signInCodeLength) return;
    setError(null);
    setVerifying(true);
    try {
      await verifyCode(email, code);
    } catch (thrown) {
      setError(messageOf(thrown, verifyFallbackMessage));
    } finally {
      setVerifying(false);
    }
  };

  const errorLine = error && (
    <p role="alert" class="mt-3 text-sm text-[#e11d48]">
      {error}
    </p>
  );

  if (sent) {
    return (
      <Card class="p-6 text-center">
        <div class="text-5xl" aria-hidden="true">
          📩
        </div>
        <h2 class="mt-3 text-lg font-bold text-slate-900">Check your inbox</h2>
        <p class="mt-1 text-sm text-slate-600">
          We sent a one-tap sign-in link to <strong class="break-all">{email}</strong>. Open it on this
          device to continue.
        </p>
        <form
          ref={codeForm}
          noValidate
          class="mt-5 text-left"
          onSubmit={(event) => {
            event.preventDefault();
            void verify();
          }}
        >
          <p class="mb-2 text-center text-sm text-slate-600">Or enter the 6-digit code from the email</p>
          <StandardInput
            aria-label="6-digit code"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="123456"
            value={code}
            class="text-center text-lg font-bold tracking-[0.4em]"
            onInput={(event) => {
              const kept = signInCodeInput(event.currentTarget.value);
              if (event.currentTarget.value !== kept) event.currentTarget.value = kept;
              setCode(kept);
            }}
          />
          <Button
            type="submit"
            class="mt-3 w-full"
            disabled={verifying || code.length !== signInCodeLength}
          >
            {verifying ? "Verifying..." : "Verify"}
          </Button>
        </form>
        {errorLine}
        <button
          type="button"
          class="mt-4 text-sm font-medium text-brand-600 hover:underline"
          onClick={() => {
            setSent(false);
            setError(null);
          }}
        >
          Use a different email
        </button>
      </Card>
    );
  }

  return (
    <Card class="p-6">
      <h2 class="text-lg font-bold text-slate-900">Sign in</h2>
      <p class="mb-4 mt-1 text-sm text-slate-500">No password. We'll email you a one-tap link.</p>
      {/* Not checked by the browser: the auth service's own answer is what the user sees. */}
      <form
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void send();
        }}
      >
        <div ref={emailBox}>
          <Field label="Email">
            <StandardInput
              type="email"
              autoComplete="email"
              placeholder="you@example.com"
              value={email}
              onInput={(event) => setEmail(event.currentTarget.value)}
            />
          </Field>
        </div>
        <Button type="submit" class="mt-1 w-full" disabled={sending || email === ""}>
          {sending ? "Sending..." : "Send sign-in link"}
        </Button>
      </form>
      {errorLine}
    </Card>
  );
}
