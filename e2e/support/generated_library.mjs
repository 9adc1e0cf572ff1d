// The generated library of generated_library.sql, written with the sqlite3
// shell into the library database `db` (made by the program first). The paths
// lie under `root` (no file needs to exist there).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

const SQL = readFileSync(new URL("./generated_library.sql", import.meta.url), "utf8");

export function fillLibrary(db, tracks, root = "/music") {
  const sql = SQL.replaceAll("@TRACKS@", String(tracks)).replaceAll("@ROOT@", root.replaceAll("'", "''"));
  execFileSync("sqlite3", ["-batch", db], { input: sql });
}
