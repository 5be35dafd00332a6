import { readFile } from "fs/promises";

// Configuration loaded from disk
interface Config {
  name: string;
  retries?: number;
  tags: string[];
}

export async function loadConfig(path: string): Promise<Config> {
  const text = await readFile(path, "utf8");
  const data = JSON.parse(text) as Partial<Config>;
  return {
    name: data.name ?? "default",
    retries: data.retries ?? 3,
    tags: data.tags?.filter((t) => t.length > 0) ?? [],
  };
}

class Cache<T> {
  private items = new Map<string, T>();
  get(key: string): T | undefined {
    return this.items.get(key);
  }
}

const limit = 0x10 + 1.5e3;
console.log(`limit is ${limit}`);
