// The library's folders: importing one and removing one. Both rewrite the
// library roots, as maintenance does, so they run as root jobs.
import type { BootstrapPayload } from "../library/types";
import * as cmd from "../native/commands";
import { open } from "../native/index";
import { failure_text, type EditHost } from "./host";

// Jobs that rewrite the library roots; a settings save waits for them, so it
// cannot write back the roots they replaced.
export class RootJobs {
  private readonly running = new Set<Promise<unknown>>();

  run<T>(job: () => Promise<T>): Promise<T> {
    const promise = job();
    this.running.add(promise);
    const done = () => this.running.delete(promise);
    promise.then(done, done);
    return promise;
  }

  async idle(): Promise<void> {
    while (this.running.size > 0) await Promise.allSettled([...this.running]);
  }
}

export class LibraryRoots {
  constructor(
    private readonly host: EditHost,
    private readonly jobs: RootJobs,
  ) {}

  async import_folder(): Promise<void> {
    const chosen = await open({ directory: true, multiple: false }).catch((reason) => {
      this.host.setStatus(failure_text(reason));
      return null;
    });
    if (typeof chosen !== "string" || chosen === "") return;
    this.host.setBusyLabel("Scanning…");
    this.host.setStatus(`Scanning ${chosen}`);
    try {
      const answer = await this.jobs.run(() => cmd.scanLibrary<BootstrapPayload>(chosen));
      this.host.replacePayload(answer);
      this.host.setStatus(`Imported ${answer.library.track_count} tracks`);
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
    } finally {
      this.host.setBusyLabel(null);
    }
  }

  async remove_library_folder(folder: string): Promise<void> {
    this.host.setBusyLabel("Removing folder…");
    try {
      this.host.replacePayload(await this.jobs.run(() => cmd.removeLibraryRoot<BootstrapPayload>(folder)));
      this.host.setStatus(`Removed ${folder}`);
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
    } finally {
      this.host.setBusyLabel(null);
    }
  }
}
