// The search box of the shell in Debian's chromium against the real
// program: Ctrl+K and «/» put the cursor in it, results grouped by kind
// come while typing (Russian forms, «ё», parts of codes), arrows move,
// Enter opens, each kind opens its page. Screenshots go to the folder named
// by the second argument.
import assert from 'node:assert/strict';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';

const s = await openSession(binary, { shots });
const { page, problems, text, go, callApi, shot } = s;
const groups = () => page.$$eval('#search-results .search-group', (gs) => gs.map((g) => g.querySelector('h3').textContent.trim() + ': ' +
  [...g.querySelectorAll('.search-title')].map((t) => t.textContent.trim()).join(', ')));
const type = async (q) => {
  await page.fill('#search', '');
  await page.type('#search', q, { delay: 20 });
};
const answered = (q) => page.waitForResponse((r) => r.url().endsWith('/api/search') && r.request().postData().includes(JSON.stringify(q).slice(1, -1)));

try {
  await s.open();
  const romashka = (await callApi('create_company', { name: 'ООО «Ромашка»', inn: '7701234560', email: 'buh@romashka.ru' })).id;
  const elka = (await callApi('create_company', { name: 'ООО «Ёлочка»', inn: '5009876543' })).id;
  await callApi('create_contact', { company_id: elka, name: 'Петрова Анна', position: 'главный бухгалтер' });
  const invoice = (await callApi('create_invoice', { company_id: romashka, number: 'СЧ-2026-017', date: '2026-03-12', buyer_name: 'ООО «Ромашка»', items: [] })).id;

  await runChecks([
    ['Ctrl+K и «/» ставят курсор в поиск; результаты по группам приходят при наборе', async () => {
      await go('#/companies');
      await page.click('h1');
      await page.keyboard.press('Control+k');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
      await page.click('h1');
      await page.keyboard.press('/');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
      const reply = answered('ромаш');
      await type('ромаш');
      await reply;
      await page.waitForSelector('#search-results .search-hit');
      assert.deepEqual(await groups(), ['Контрагенты: ООО «Ромашка»', 'Счета: Счёт № СЧ-2026-017']);
      assert.equal(await page.inputValue('#search'), 'ромаш', '«/» was not typed into the box');
      await shot('search-results');
      await page.setViewportSize({ width: 1024, height: 700 });
      await shot('search-results-1024');
      await page.setViewportSize({ width: 1400, height: 900 });
    }],

    ['«е» находит «Ёлочку», формы слова — контакт, часть ИНН — контрагента; совпадение выделено', async () => {
      await type('елочка');
      await page.waitForFunction(() => document.querySelector('#search-results .search-title')?.textContent.includes('Ёлочка'));
      assert.deepEqual(await groups(), ['Контрагенты: ООО «Ёлочка»']);
      await type('бухгалтера');
      await page.waitForFunction(() => document.querySelector('#search-results .search-title')?.textContent.includes('Петрова'));
      assert.equal(await text('#search-results mark'), 'бухгалтер');
      await type('987654');
      await page.waitForFunction(() => document.querySelector('#search-results .search-title')?.textContent.includes('Ёлочка'));
      assert.equal(await text('#search-results mark'), '987654');
      await type('зебра');
      await page.waitForSelector('#search-results >> text=Ничего не найдено');
    }],

    ['стрелки двигают выбор, Enter открывает выбранное, Esc закрывает', async () => {
      await type('ромаш');
      await page.waitForFunction(() => document.querySelectorAll('#search-results .search-hit').length === 2);
      assert.match(await text('#search-results .search-hit.active'), /ООО «Ромашка»/);
      await page.keyboard.press('ArrowDown');
      assert.match(await text('#search-results .search-hit.active'), /Счёт № СЧ-2026-017/);
      await page.keyboard.press('ArrowDown');
      assert.match(await text('#search-results .search-hit.active'), /ООО «Ромашка»/, 'wraps round');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      await page.waitForFunction((id) => window.location.hash === '#/invoices/' + id, invoice);
      assert.equal(await page.locator('#search-results').count(), 0);
      assert.equal(await page.inputValue('#search'), '');
      await type('ромашка');
      await page.waitForSelector('#search-results .search-hit');
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('#search-results').count(), 0);
    }],

    ['Enter открывает первое; контакт открывается на карточке своего контрагента', async () => {
      await type('елочка');
      await page.waitForFunction(() => document.querySelector('#search-results .search-title')?.textContent.includes('Ёлочка'));
      await page.keyboard.press('Enter');
      await page.waitForFunction((id) => window.location.hash === '#/companies/' + id, elka);
      await type('петрова');
      await page.waitForFunction(() => document.querySelector('#search-results .search-title')?.textContent.includes('Петрова'));
      await page.click('#search-results .search-hit');
      await page.waitForFunction((id) => window.location.hash === '#/companies/' + id + '?tab=contacts', elka);
    }],
  ], async (name) => shot('search-failed-' + name.slice(0, 20).replace(/[^a-zа-яё0-9]+/gi, '_')));

  assert.deepEqual(problems, []);
} finally {
  await s.close();
}
