import type { ComponentChildren } from "preact";
import { Card } from "./Card";
import { Icon, type IconName } from "./Icon";

export interface EmptyStateProps {
  /** "sparkle" when not given. */
  icon?: IconName;
  title: ComponentChildren;
  body?: ComponentChildren;
  action?: ComponentChildren;
}

/** Shown where a list has nothing to show. */
export function EmptyState({ icon = "sparkle", title, body, action }: EmptyStateProps) {
  return (
    <Card class="p-8 text-center">
      <div class="mx-auto flex h-12 w-12 items-center justify-center rounded-2xl bg-brand-50">
        <Icon name={icon} size={24} class="text-brand-600" />
      </div>
      <h2 class="mt-3 font-semibold text-slate-800">{title}</h2>
      {body && <p class="mx-auto mt-1 max-w-md text-sm text-slate-500">{body}</p>}
      {action && <div class="mt-4 flex justify-center">{action}</div>}
    </Card>
  );
}
