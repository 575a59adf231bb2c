// Signing a fresh page in by e-mail code, for the benchmarks that run on the end-to-end tests'
// household stack.
import { latestSignInMail } from "../../tests/e2e/stack.ts";

/** Signs `page` in as `email` with the code the stack's mail holds, and waits for the signed-in screen. */
export async function signInByCode(page, stack, email) {
  await page.getByPlaceholder("you@example.com").fill(email);
  await page.getByRole("button", { name: "Send sign-in link" }).click();
  await page.getByText("Check your inbox").waitFor();
  const { code } = await latestSignInMail(stack.url, email, { timeoutMs: 10_000 });
  await page.getByLabel("6-digit code").fill(code);
  await page.getByRole("button", { name: "Verify" }).click();
  await page.getByText("Signed in as").waitFor({ timeout: 20_000 });
}
