import type { ComponentChildren } from "preact";
import { memberById, ownerName } from "../family/members";
import { localDateKey, todayWeekday } from "../state/dates";
import { formatDateTime, formatMoney, formatTime } from "../state/format";
import type { Activity, FamilyState, Member, Reminder } from "../state/types";
import type { SetRoute } from "../kit/section";
import { birthdayLine, dashboardFigures, type UpcomingBirthday } from "./dashboard";
import { Button, Card, Icon, MemberAvatar, StatTile, type IconName } from "../kit";

export interface HomeDashboardProps {
  state: FamilyState;
  setRoute: SetRoute;
}

/** The home section: the day at a glance. Reads the document and the clock; changes nothing. */
export function HomeDashboard({ state, setRoute }: HomeDashboardProps) {
  const now = new Date();
  const figures = dashboardFigures(state, localDateKey(now), todayWeekday(now));
  const { members } = state;

  return (
    <div class="space-y-6">
      <section class="flex flex-wrap items-center justify-between gap-4 rounded-2xl bg-gradient-to-br from-brand-600 to-brand-700 p-6 text-white shadow-large">
        <div class="min-w-0">
          <p class="text-sm text-brand-100">Welcome back</p>
          <h1 class="text-2xl font-bold sm:text-3xl">Kinnest</h1>
          <p class="text-sm text-brand-100">{figures.summary}</p>
        </div>
        <Button
          variant="neutral"
          icon="users"
          class="border-white/20! bg-white/10! text-white! hover:bg-white/15!"
          onClick={() => setRoute("family")}
        >
          Family
        </Button>
      </section>

      <div class="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <StatTile
          label="Today's activities"
          value={String(figures.todaysActivities.length)}
          icon="calendar"
          tint="indigo"
          onClick={() => setRoute("calendar")}
        />
        <StatTile
          label="Open reminders"
          value={String(figures.openReminderCount)}
          icon="bell"
          tint="rose"
          onClick={() => setRoute("reminders")}
        />
        <StatTile
          label="Budget this month"
          value={formatMoney(figures.budgetTotal)}
          sub={`Spent ${formatMoney(figures.spentThisMonth)}`}
          icon="wallet"
          tint="emerald"
          onClick={() => setRoute("finances")}
        />
        <StatTile
          label="Avg. goal progress"
          value={`${figures.averageGoalProgress}%`}
          icon="target"
          tint="amber"
          onClick={() => setRoute("goals")}
        />
      </div>

      {figures.upcomingBirthdays.length > 0 && (
        <DashboardCard
          icon="sparkle"
          title="Upcoming birthdays"
          link="See on calendar"
          onLink={() => setRoute("calendar")}
        >
          <ul class="grid gap-2 sm:grid-cols-2">
            {figures.upcomingBirthdays.map((birthday) => (
              <BirthdayRow key={birthday.member.id} birthday={birthday} />
            ))}
          </ul>
        </DashboardCard>
      )}

      <div class="grid gap-4 lg:grid-cols-2">
        <DashboardCard
          icon="calendar"
          title="Today's plan"
          link="View week"
          onLink={() => setRoute("activities")}
        >
          {figures.todaysActivities.length === 0 ? (
            <p class="text-sm text-slate-500">Nothing scheduled for today.</p>
          ) : (
            <ul class="divide-y divide-slate-100">
              {figures.todaysActivities.map((activity) => (
                <PlanRow key={activity.id} activity={activity} members={members} />
              ))}
            </ul>
          )}
        </DashboardCard>
        <DashboardCard icon="bell" title="Upcoming reminders" link="All" onLink={() => setRoute("reminders")}>
          {figures.nextReminders.length === 0 ? (
            <p class="text-sm text-slate-500">No reminders yet.</p>
          ) : (
            <ul class="divide-y divide-slate-100">
              {figures.nextReminders.map((reminder) => (
                <ReminderRow key={reminder.id} reminder={reminder} members={members} />
              ))}
            </ul>
          )}
        </DashboardCard>
      </div>
    </div>
  );
}

interface DashboardCardProps {
  icon: IconName;
  title: string;
  link: string;
  onLink: () => void;
  children: ComponentChildren;
}

function DashboardCard({ icon, title, link, onLink, children }: DashboardCardProps) {
  return (
    <Card class="min-w-0 p-5">
      <section aria-label={title}>
        <div class="mb-3 flex items-center justify-between gap-3">
          <h2 class="flex items-center gap-2 font-semibold text-slate-900">
            <Icon name={icon} size={20} class="text-brand-600" />
            {title}
          </h2>
          <button type="button" class="text-xs font-medium text-brand-700 hover:underline" onClick={onLink}>
            {link}
          </button>
        </div>
        {children}
      </section>
    </Card>
  );
}

function BirthdayRow({ birthday }: { birthday: UpcomingBirthday }) {
  return (
    <li class="flex min-w-0 items-center gap-3 rounded-lg bg-slate-50 p-2">
      <MemberAvatar member={birthday.member} size={9} />
      <div class="min-w-0">
        <p class="truncate text-sm font-medium text-slate-900" title={birthday.member.name}>
          {birthday.member.name}
        </p>
        <p class="text-xs text-slate-500">{birthdayLine(birthday)}</p>
      </div>
    </li>
  );
}

function PlanRow({ activity, members }: { activity: Activity; members: readonly Member[] }) {
  const place = activity.location ? ` - ${activity.location}` : "";
  return (
    // The time and the avatar beside the two lines, without a box around the lines: a busy day
    // lists many of these rows.
    <li class="grid grid-cols-[4rem_2rem_minmax(0,1fr)] items-center gap-x-3 py-2">
      <span class="row-span-2 text-xs font-semibold tabular-nums text-slate-500">
        {formatTime(activity.time) || "-"}
      </span>
      <MemberAvatar member={memberById(members, activity.memberId)} size={8} class="row-span-2" />
      <p class="truncate text-sm font-medium text-slate-800">{activity.title}</p>
      <p class="truncate text-xs text-slate-500">
        {ownerName(members, activity.memberId)}
        {place}
      </p>
    </li>
  );
}

function ReminderRow({ reminder, members }: { reminder: Reminder; members: readonly Member[] }) {
  return (
    <li class="flex items-center gap-3 py-2">
      <MemberAvatar member={memberById(members, reminder.memberId)} size={8} />
      <div class="min-w-0">
        <p class="truncate text-sm font-medium text-slate-800">{reminder.title}</p>
        <p class="text-xs text-slate-500">{formatDateTime(reminder.datetime)}</p>
      </div>
    </li>
  );
}
