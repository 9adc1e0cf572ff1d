// The library's folders: importing one and removing one. Both rewrite the
// library roots, as maintenance does, so they run as root jobs.
import type { BootstrapPayload } from "../library/types";
import * as cmd from "../native/commands";
import { open } from "../native/index";
import { error_text } from "../state/startup";
import { under_busy_label, type EditHost } from "./host";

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
      this.host.setStatus(error_text(reason));
      return null;
    });
    if (typeof chosen !== "string" || chosen === "") return;
    await under_busy_label(this.host, "Scanning…", async () => {
      this.host.setStatus(`Scanning ${chosen}`);
      const answer = await this.jobs.run(() => cmd.scanLibrary<BootstrapPayload>(chosen));
      this.host.replacePayload(answer);
      this.host.setStatus(`Imported ${answer.library.track_count} tracks`);
    });
  }

  async remove_library_folder(folder: string): Promise<void> {
    await under_busy_label(this.host, "Removing folder…", async () => {
      this.host.replacePayload(await this.jobs.run(() => cmd.removeLibraryRoot<BootstrapPayload>(folder)));
      this.host.setStatus(`Removed ${folder}`);
    });
  }
}
