// Speed of the pages as the browser sees it, over the real program:
// the first render of every page and of the counterparty list holding
// 10 000 entries, and the search in that list per keystroke. Measured in
// the page with the Performance API; printed, never judged by a test.
// Goals: every page interactive under 300 ms, search under 100 ms a key.
//   node tests/ui/pages.bench.mjs build/quillory
import { resolve } from 'node:path';
import { launchBrowser, startProgram } from './harness.mjs';

// The program runs in a throwaway folder: its path must not be relative.
const binary = resolve(process.argv[2]);
const COMPANIES = 10000;
const ROUNDS = 5;

const program = await startProgram(binary);
const browser = await launchBrowser();
const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => ms.toFixed(1).padStart(7) + ' мс';
function line(name, samples, goal) {
  const m = median(samples);
  const max = Math.max(...samples);
  console.log(name.padEnd(44) + ' медиана' + fmt(m) + '   худшее' + fmt(max) + (max > goal ? '   ВЫШЕ ЦЕЛИ ' + goal + ' мс' : ''));
}

// From the change of address to the page's own content drawn: the state
// updates done and one frame painted.
async function openTime(hash, selector) {
  return page.evaluate(async ([h, sel]) => {
    window.location.hash = '#/';
    await new Promise((r) => setTimeout(r, 50));
    const t0 = performance.now();
    window.location.hash = h;
    await new Promise((resolve) => {
      const check = () => (document.querySelector(sel) ? resolve() : requestAnimationFrame(check));
      check();
    });
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - t0;
  }, [hash, selector]);
}

try {
  await page.goto(program.url);
  await page.waitForSelector('#status.ok', { timeout: 10000 });
  const nav = await page.evaluate(() => {
    const n = performance.getEntriesByType('navigation')[0];
    return { dom: n.domContentLoadedEventEnd, load: n.loadEventEnd };
  });
  console.log('Первая загрузка окна: DOMContentLoaded' + fmt(nav.dom) + ', load' + fmt(nav.load));

  // A template, a product, an invoice and a contract, so that every page has
  // something to draw.
  await page.evaluate(async () => {
    const { call } = await import('/js/quillory.js');
    const c = await call('create_company', { name: 'ООО «Образец»', inn: '7700000000' });
    await call('create_product', { name: 'Услуга', price: 1000 });
    const t = await call('create_contract_template', { name: 'Договор', clauses: [{ number: 1, title: 'Предмет', text: 'Текст' }] });
    await call('generate_contract_from_template', t.id, c.id, { amount: 1000 });
    await call('create_invoice', { company_id: c.id, number: 'СЧ-1', date: '2025-01-01', items: [{ product_name: 'Услуга', quantity: 1, price: 1000, amount: 1000 }] });
    localStorage.setItem('quillory.recentInvoiceCompanies', JSON.stringify([c.id]));
  });

  const pages = [
    ['Контрагенты', '#/companies', '#companies tbody tr'],
    ['Карточка контрагента', '#/companies/1', 'input[name="name"]'],
    ['Товары и услуги', '#/products', '#products tbody tr'],
    ['Счета', '#/invoices', '#invoices tbody tr'],
    ['Новый счёт', '#/invoices/new', '#supplier, .warn'],
    ['Счёт', '#/invoices/1', '#total_amount'],
    ['Договоры', '#/contracts', '#contracts tbody tr'],
    ['Новый договор', '#/contracts/new', 'input[name="number"]'],
    ['Договор', '#/contracts/1', 'textarea[name="description"]'],
    ['Шаблоны договоров', '#/templates', '#templates tbody tr'],
    ['Шаблон', '#/templates/1', 'textarea[name="clauses.0.text"]'],
    ['Настройки', '#/settings', 'input[name="company_name"]'],
  ];
  console.log('\nОткрытие страницы до первой отрисовки (' + ROUNDS + ' раз):');
  for (const [name, hash, sel] of pages) {
    const samples = [];
    for (let i = 0; i < ROUNDS; i++) samples.push(await openTime(hash, sel));
    line(name, samples, 300);
  }

  // 10 000 counterparties, created through the program's own function.
  const started = Date.now();
  await page.evaluate(async (n) => {
    const { call } = await import('/js/quillory.js');
    let next = 1;
    const worker = async () => {
      while (next < n) {
        const i = next++;
        await call('create_company', { name: 'Контрагент ' + String(i).padStart(5, '0') + ' ООО', inn: String(7700000000 + i) });
      }
    };
    await Promise.all(Array.from({ length: 8 }, worker));
  }, COMPANIES);
  console.log('\n' + COMPANIES + ' контрагентов заведено за ' + ((Date.now() - started) / 1000).toFixed(1) + ' с');

  // The first visit in a window reads the whole list from the program; later
  // visits draw the list read before and refresh it behind.
  const cold = [];
  for (let i = 0; i < ROUNDS; i++) {
    await page.reload();
    await page.waitForSelector('#status.ok');
    cold.push(await openTime('#/companies', '#companies tbody tr'));
  }
  line('Контрагенты, ' + COMPANIES + ', первое открытие', cold, 300);
  const warm = [];
  for (let i = 0; i < ROUNDS; i++) warm.push(await openTime('#/companies', '#companies tbody tr'));
  line('Контрагенты, ' + COMPANIES + ', повторное', warm, 300);
  const read = await page.evaluate(async () => {
    const { call } = await import('/js/quillory.js');
    const out = [];
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      await call('get_companies');
      out.push(performance.now() - t0);
    }
    return out;
  });
  line('  из них get_companies (10 000 записей)', read, 300);

  // Typing a search one key at a time, then erasing it.
  await page.waitForSelector('input[name="search"]');
  const keys = await page.evaluate(async () => {
    const input = document.querySelector('input[name="search"]');
    const samples = [];
    const type = async (value) => {
      const t0 = performance.now();
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      samples.push(performance.now() - t0);
    };
    for (const word of ['контрагент 0', '77000012', 'ооо']) {
      for (let i = 1; i <= word.length; i++) await type(word.slice(0, i));
      for (let i = word.length - 1; i >= 0; i--) await type(word.slice(0, i));
    }
    return samples;
  });
  line('Поиск в ' + COMPANIES + ' контрагентах, на нажатие', keys, 100);
} finally {
  await browser.close();
  await program.stop();
}
