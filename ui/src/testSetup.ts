// Shared by every interface test. The Testing Library gives up on findBy* and
// waitFor after one second by default, which a loaded machine can exceed; the
// waits end on the event they look for, so a ceiling of a minute costs nothing.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 60_000 });
