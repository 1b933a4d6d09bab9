// Drives zorl-link with the reference MCP TypeScript client: initialise, list the tools,
// call each one, and check what comes back. Usage:
//   node client.mjs stdio <path of zorl-link>
//   node client.mjs http <url of /mcp>
// Over HTTP, a token in ZORL_HTTP_TOKEN is sent with every request, as a client on
// another machine sends it.
// The fake TUI behind the server answers every request with an error naming the request
// type, except wallet_list, which it answers with an empty list. Exits 0 when all holds.

// The client package is installed beside this script by setup.sh, not by the build: say
// so when it is missing, instead of failing with a bare module-not-found error.
async function load(module) {
  try {
    return await import(`@modelcontextprotocol/sdk/${module}`);
  } catch (error) {
    if (error?.code !== "ERR_MODULE_NOT_FOUND") throw error;
    console.error(
      "The reference MCP client (@modelcontextprotocol/sdk) is not installed beside " +
        "tests/interop/client.mjs.\nRun tests/interop/setup.sh (scripts/test.sh runs it too), " +
        "then the tests again.");
    process.exit(2);
  }
}
const { Client } = await load("client/index.js");
const { StdioClientTransport } = await load("client/stdio.js");
const { StreamableHTTPClientTransport } = await load("client/streamableHttp.js");
const { McpError } = await load("types.js");

const [mode, target] = process.argv.slice(2);

// Each tool with arguments that decode, and the request type the TUI must see.
const calls = [
  ["wallet_receive", { wallet: "main" }, "wallet_receive"],
  ["wallet_send", { wallet: "main", recipient: "Recip1", amount: "1.5", slk: "slk-1" }, "wallet_send"],
  ["request_slk", { name: "agent", wallet_names: ["main"], duration_secs: 3600 }, "request_slk"],
  ["get_slk_info", { token: "slk-1" }, "get_slk_info"],
  ["wallet_token_list", { wallet: "main" }, "wallet_token_list"],
  ["wallet_token_send", { wallet: "main", mint: "Mint1", recipient: "Recip1", amount: "2" }, "wallet_token_send"],
  ["wallet_details", { wallet: "main" }, "wallet_details"],
  ["wallet_balance", { wallet: "main" }, "wallet_balance"],
  ["wallet_transactions", { wallet: "main", filter: { limit: 5 } }, "wallet_transactions"],
  ["address_book_list", {}, "address_book_list"],
  ["address_book_add", { name: "Bob", address: "Addr1" }, "address_book_add"],
  ["slk_revoke", { token: "slk-1" }, "slk_revoke"],
  ["wallet_swap", { wallet: "main", input_mint: "SOL", output_mint: "USDC", amount: "1" }, "wallet_swap"],
  ["wallet_connect", { uri: "wc:abc@2" }, "wc_connect"],
  ["wallet_sessions", {}, "wc_sessions"],
  ["wallet_disconnect", { session: "abcd" }, "wc_disconnect"],
];

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
}

const transport =
  mode === "stdio"
    ? new StdioClientTransport({ command: target, args: [], env: { ...process.env }, stderr: "inherit" })
    : new StreamableHTTPClientTransport(new URL(target), {
        requestInit: process.env.ZORL_HTTP_TOKEN
          ? { headers: { Authorization: `Bearer ${process.env.ZORL_HTTP_TOKEN}` } }
          : {},
      });
const client = new Client({ name: "interop-test", version: "1.0.0" });
await client.connect(transport);

const info = client.getServerVersion();
check(info?.name === "zorl-link" && info?.version === "0.1.1", `server info ${JSON.stringify(info)}`);
check(client.getServerCapabilities()?.tools !== undefined, "tools capability");
check((client.getInstructions() ?? "").length > 0, "instructions");

const { tools } = await client.listTools();
const names = tools.map((t) => t.name);
check(names.length === 17, `17 tools, got ${names.length}`);
check(JSON.stringify(names) === JSON.stringify([...names].sort()), "tools sorted by name");
for (const tool of tools) {
  check(tool.inputSchema?.type === "object", `${tool.name} schema is an object schema`);
  check(typeof tool.description === "string" && tool.description.length > 0, `${tool.name} description`);
}

// The event ids of the call's stream, as the client reads them (over HTTP).
const eventIds = [];
const listed = await client.callTool({ name: "wallet_list", arguments: {} }, undefined, {
  onresumptiontoken: (id) => eventIds.push(id),
});
check(listed.content?.[0]?.text === "No wallets available.", `wallet_list: ${JSON.stringify(listed)}`);
check(!listed.isError, "wallet_list is not an error result");

if (mode === "http") {
  // The answer stays kept for a resume. The client learns the ids of events with data only:
  // the answer's own; the stream's opening event, before it, carries none. Resumed from the
  // opening's id, the stream carries the answer again, answered to the request that resumed.
  const answered = eventIds.at(-1) ?? "";
  check(/^[0-9]+-1$/.test(answered), `event ids of the call's stream: ${JSON.stringify(eventIds)}`);
  const resumed = await client.callTool({ name: "wallet_list", arguments: {} }, undefined, {
    resumptionToken: answered.replace(/-1$/, "-0"),
  });
  check(resumed.content?.[0]?.text === "No wallets available.", `resumed: ${JSON.stringify(resumed)}`);
}

for (const [name, args, type] of calls) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content?.[0]?.text;
  check(text === `ERROR: ${type} refused by the test`, `${name}: ${JSON.stringify(result)}`);
}

// Arguments that do not decode are a protocol error, not a tool result.
try {
  await client.callTool({ name: "wallet_receive", arguments: {} });
  check(false, "wallet_receive without arguments must fail");
} catch (error) {
  check(error instanceof McpError && error.code === -32602, `invalid arguments: ${error}`);
  check(String(error.message).includes("failed to deserialize parameters: missing field `wallet`"),
        `invalid arguments message: ${error.message}`);
}

await client.ping();
await client.close();

if (failures.length > 0) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log(`interop ${mode}: ok`);
