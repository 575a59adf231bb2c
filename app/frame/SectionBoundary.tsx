import { Component, type ComponentChildren } from "preact";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";

interface Props {
  /** Names the section in the log line. */
  section: string;
  children?: ComponentChildren;
}

interface State {
  failed: boolean;
  /** Bumped by "Try again" so that the screen starts over as a fresh instance. */
  attempt: number;
}

/** Keeps a failing screen inside its section: the frame and the other sections go on working. */
export class SectionBoundary extends Component<Props, State> {
  state: State = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    console.error(`Kinnest: the ${this.props.section} section failed`, error);
    this.setState({ failed: true });
  }

  private retry = () => {
    this.setState((s) => ({ failed: false, attempt: s.attempt + 1 }));
  };

  render() {
    if (this.state.failed) {
      return (
        <Card class="p-6 text-center" role="alert">
          <p class="text-sm text-slate-700">Something went wrong in this section.</p>
          <Button variant="neutral" class="mt-3" onClick={this.retry}>
            Try again
          </Button>
        </Card>
      );
    }
    return <div key={this.state.attempt}>{this.props.children}</div>;
  }
}
