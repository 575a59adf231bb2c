import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./Icon";

export interface PageHeaderProps {
  icon?: IconName;
  title: ComponentChildren;
  subtitle?: ComponentChildren;
  /** Usually one or more buttons, on the right. */
  action?: ComponentChildren;
}

/** The head of every section screen. */
export function PageHeader({ icon, title, subtitle, action }: PageHeaderProps) {
  return (
    <div class="mb-4 flex flex-wrap items-end justify-between gap-3">
      <div class="min-w-0">
        <h1 class="flex items-center gap-2 text-xl font-bold tracking-tight text-slate-900 sm:text-2xl">
          {icon && <Icon name={icon} size={24} class="shrink-0 text-brand-600" />}
          <span class="min-w-0">{title}</span>
        </h1>
        {subtitle && <p class="mt-1 text-sm text-slate-600">{subtitle}</p>}
      </div>
      {action && <div class="flex flex-wrap items-center gap-2">{action}</div>}
    </div>
  );
}
