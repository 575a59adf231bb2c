// The family document: every record the app stores, as it is written to local storage and to the household.
// Optional fields without a value are left out of the JSON, never written as null.

/** Weekday ids, Monday first. */
export type WeekdayId = "mon" | "tue" | "wed" | "thu" | "fri" | "sat" | "sun";

/** A date-only text, YYYY-MM-DD: a calendar day on the local calendar, never a moment. */
export type DateText = string;
/** A time of day, HH:MM 24-hour, or the empty text for no time. */
export type TimeText = string;
/** A moment: ISO-8601 in UTC ending in "Z". */
export type MomentText = string;

// --- Members -------------------------------------------------------------------------------------

export type MemberRole = "parent" | "kid" | "other";

export interface Member {
  id: string;
  name: string;
  role: MemberRole;
  /** The age as typed in a number box, or "" when not given. */
  age: string;
  /** One of memberColors, #rrggbb. */
  color: string;
  /** YYYY-MM-DD or ""; absent until first set. */
  birthDate?: DateText;
  /** Address for invitations; absent until first set. */
  email?: string;
}

// --- Schedule and calendar -----------------------------------------------------------------------

export interface Activity {
  id: string;
  title: string;
  memberId: string;
  day: WeekdayId;
  /** HH:MM or "". */
  time: TimeText;
  location: string;
  notes: string;
}

export interface FeedEvent {
  id: string;
  feedId: string;
  title: string;
  /** YYYY-MM-DD (all-day), YYYY-MM-DDTHH:MM:SS (local), YYYY-MM-DDTHH:MM:SSZ (UTC), or the raw value. */
  start: string;
  end?: string;
  allDay: boolean;
  location?: string;
}

export interface Feed {
  id: string;
  /** The address as typed. */
  url: string;
  name: string;
  /** #rrggbb, default #0ea5e9. */
  color: string;
  /** Moment of the last successful download, with milliseconds. */
  lastFetched: MomentText;
  events: FeedEvent[];
}

// --- Household tasks -----------------------------------------------------------------------------

export type ReminderRepeat = "none" | "daily" | "weekly" | "monthly";

export interface Reminder {
  id: string;
  memberId: string;
  title: string;
  /** The due moment, YYYY-MM-DDTHH:MM:SS.sssZ. */
  datetime: MomentText;
  repeat: ReminderRepeat;
  done: boolean;
}

export type ChoreRecurrence = "daily" | "weekly" | "once";

export interface Chore {
  id: string;
  title: string;
  assigneeId: string;
  recurrence: ChoreRecurrence;
  /** Weekdays of a weekly chore, in the order they were switched on. */
  days: WeekdayId[];
  points: number;
  notes: string;
  /** The day a one-time chore is due; absent until picked. */
  dueDate?: DateText;
}

export interface ChoreLogEntry {
  id: string;
  choreId: string;
  /** The assignee at the moment of completion; the points stay theirs. */
  memberId: string;
  /** Local date key of the completion day. */
  date: DateText;
  points: number;
}

export type ShoppingCategoryId = "groceries" | "household" | "kids" | "health" | "pets" | "other";

export interface ShoppingItem {
  id: string;
  name: string;
  category: ShoppingCategoryId;
  /** Absent when "Anyone" was chosen or there are no members. */
  addedById?: string;
  purchased: boolean;
  /** Moment of adding, with milliseconds. */
  addedAt: MomentText;
}

// --- Money and goals -----------------------------------------------------------------------------

export interface BudgetCategory {
  id: string;
  name: string;
  /** Monthly budget; 0 means none. */
  budgeted: number;
  /** One of categoryColors. */
  color: string;
}

export type TransactionType = "expense" | "income";
export type RecurringInterval = "weekly" | "monthly" | "yearly";

export interface Transaction {
  id: string;
  date: DateText;
  type: TransactionType;
  /** Always positive from the editor; the direction is in `type`. */
  amount: number;
  categoryId?: string;
  memberId?: string;
  note: string;
  /** Set on a recurring template. */
  recurring?: RecurringInterval;
  /** Set on a copy made from a template: the template's id. */
  recurringFromId?: string;
}

export interface Finances {
  monthlyIncome: number;
  categories: BudgetCategory[];
  transactions: Transaction[];
}

export type GoalCategoryId = "financial" | "career" | "education" | "health" | "personal";

export interface Milestone {
  id: string;
  title: string;
  done: boolean;
}

export interface Goal {
  id: string;
  memberId: string;
  /** A goal category id; anything outside the table shows as "personal". */
  category: GoalCategoryId | (string & {});
  title: string;
  description: string;
  /** YYYY-MM-DD or "". */
  targetDate: DateText;
  /** 0 to 100. */
  progress: number;
  milestones: Milestone[];
}

// --- Education -----------------------------------------------------------------------------------

export interface Subject {
  id: string;
  kidId: string;
  name: string;
  color: string;
}

export interface Homework {
  id: string;
  kidId: string;
  subjectId: string;
  title: string;
  /** YYYY-MM-DD or "". */
  dueDate: DateText;
  done: boolean;
}

export interface Grade {
  id: string;
  kidId: string;
  subjectId: string;
  score: number;
  /** Greater than 0. */
  max: number;
  label: string;
  /** YYYY-MM-DD or "". */
  date: DateText;
}

export type BookStatus = "to-read" | "reading" | "done";

export interface Book {
  id: string;
  kidId: string;
  title: string;
  author: string;
  status: BookStatus;
  /** Percent read, 0 to 100. */
  progress: number;
}

export interface Education {
  subjects: Subject[];
  homework: Homework[];
  grades: Grade[];
  reading: Book[];
}

// --- Settings and the document -------------------------------------------------------------------

export interface Settings {
  /** Set once the user was asked for notification permission. */
  remindersAsked: boolean;
  /** Absent until the first request; whether the last one was granted. */
  notificationsAllowed?: boolean;
}

export interface FamilyState {
  members: Member[];
  activities: Activity[];
  finances: Finances;
  goals: Goal[];
  education: Education;
  reminders: Reminder[];
  chores: Chore[];
  choreLog: ChoreLogEntry[];
  shopping: ShoppingItem[];
  feeds: Feed[];
  settings: Settings;
}
