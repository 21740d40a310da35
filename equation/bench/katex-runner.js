// Times KaTeX's renderToString over the formulas it is given, for the
// equation layout benchmark. Reads one JSON array of TeX strings on its
// first line, then lines holding a repetition count; for each it renders
// every formula that many times and answers the nanoseconds spent, the
// microseconds of processor time the process spent meanwhile and a sum of
// the output's lengths (so the work cannot be skipped).
// KaTeX comes from NPOVEQ_KATEX_DIR (see install-katex.sh).
'use strict';
const path = require('path');
const readline = require('readline');

const katex = require(path.join(process.env.NPOVEQ_KATEX_DIR || '.', 'node_modules', 'katex'));
let formulas = null;
const lines = readline.createInterface({input: process.stdin});
lines.on('line', (line) => {
  if (formulas === null) {
    formulas = JSON.parse(line);
    for (const tex of formulas) katex.renderToString(tex);  // warm
    process.stdout.write('ready\n');
    return;
  }
  const count = Number(line);
  let sink = 0;
  const cpu = process.cpuUsage();
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; ++i) {
    for (const tex of formulas) sink += katex.renderToString(tex).length;
  }
  const spent = process.hrtime.bigint() - start;
  const used = process.cpuUsage(cpu);
  process.stdout.write(`${spent} ${used.user + used.system} ${sink}\n`);
});
