// Contracts as a new user meets them, in Debian's chromium against the real
// program and a fresh database: the ready templates present from the start
// and offered again when all are gone, a new template that starts with
// «Договор № {number}» and names its two sides, a contract from a ready
// template with its amount in words and VAT, and «Создать из договора»
// refusing a model answer that holds no clauses. Screenshots go to the
// folder named by the second argument.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';

// The model's answer to the contract prompt, set by each check.
let contractAnswer = {};
const server = createServer((req, res) => {
  let body = '';
  req.on('data', (c) => { body += c; });
  req.on('end', () => {
    const content = '```json\n' + JSON.stringify(contractAnswer) + '\n```';
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ id: 'x', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }));
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));

const s = await openSession(binary, { shots, env: { OPENAI_BASE_URL: 'http://127.0.0.1:' + server.address().port + '/v1' } });
const { program, page, problems, go, callApi, notice, shot } = s;
const STARTERS = ['Договор № {number} аренды нежилого помещения', 'Договор № {number} оказания услуг', 'Договор № {number} поставки'];

try {
  await s.open();
  const settings = await callApi('get_settings');
  await callApi('save_settings', {
    ...settings, ai_enabled: true, ai_provider: 'openai', ai_api_key: 'sk-test',
    company_name: 'ООО «Вектор»', company_director: 'Петров Петр Петрович',
  });
  const company = (await callApi('create_company', {
    name: 'ООО «Ромашка»', inn: '7707083893', director: 'Иванова Анна Сергеевна', director_position: 'Директор',
  })).id;

  await runChecks([
    ['новая база: три готовых шаблона; когда их нет, раздел предлагает добавить их', async () => {
      await go('#/templates');
      await page.waitForSelector('#templates');
      const names = await page.$$eval('#templates tbody tr td:first-child', (tds) => tds.map((td) => td.textContent.trim()));
      assert.deepEqual(names, STARTERS);
      assert.equal(await page.isVisible('#starter-offer'), false);
      await shot('templates-starters');
      for (const t of await callApi('get_contract_templates')) await callApi('delete_contract_template', t.id);
      await go('#/');
      await go('#/templates');
      await page.waitForSelector('#starter-offer');
      await shot('templates-offer');
      await page.click('#starter-offer button:has-text("Добавить готовые шаблоны")');
      await notice('Готовые шаблоны добавлены: 3');
      await page.waitForFunction(() => document.querySelectorAll('#templates tbody tr').length === 3);
      assert.equal(await page.isVisible('#starter-offer'), false);
    }],

    ['новый шаблон начинается с «Договор № {number}» и называет стороны', async () => {
      await go('#/templates/new');
      await page.waitForSelector('[name="name"]');
      assert.equal(await page.inputValue('[name="name"]'), 'Договор № {number}');
      assert.equal(await page.inputValue('[name="our_role"]'), 'Исполнитель');
      assert.equal(await page.inputValue('[name="company_role"]'), 'Заказчик');
      await page.fill('[name="name"]', 'Договор № {number} подряда');
      await page.fill('[name="our_role"]', 'Подрядчик');
      await page.click('button:has-text("Добавить пункт")');
      await page.fill('[name="clauses.0.title"]', 'Предмет');
      await page.fill('[name="clauses.0.text"]', 'Работы.');
      await page.fill('[name="company_search"]', 'Ромашка');
      await page.click('.suggest li:has-text("Ромашка")');
      await page.click('button:has-text("Показать образец")');
      await page.waitForSelector('#preview');
      assert.match(await page.textContent('#preview'), /Подрядчик ООО «Вектор» — Заказчик ООО «Ромашка»/);
      await page.setViewportSize({ width: 1024, height: 700 });
      await shot('template-new-roles');
      await page.setViewportSize({ width: 1400, height: 900 });
      await page.click('button:has-text("Сохранить шаблон")');
      await notice('Шаблон «Договор № {number} подряда» сохранён');
      await page.waitForFunction(() => /templates\/\d+/.test(location.hash));
      const t = await callApi('get_contract_template', Number(page.url().match(/templates\/(\d+)/)[1]));
      assert.equal(t.our_role, 'Подрядчик');
      assert.equal(t.company_role, 'Заказчик');
    }],

    ['договор по готовому шаблону: сумма прописью с НДС, стороны «в лице» в родительном падеже', async () => {
      const supply = (await callApi('get_contract_templates')).find((t) => t.name === 'Договор № {number} поставки');
      await go('#/contracts/new?company=' + company);
      await page.waitForSelector('[name="template_id"]');
      await page.selectOption('[name="template_id"]', String(supply.id));
      await page.fill('[name="date"]', '2025-01-28');
      await page.fill('[name="amount"]', '1 250 000,50');
      await page.selectOption('[name="vat_rate"]', '22');
      await shot('contract-new-vat');
      await page.click('button:has-text("Составить договор")');
      await notice('составлен');
      await page.waitForSelector('[name="description"]');
      const body = await page.inputValue('[name="description"]');
      assert.match(body, /^### Договор № Д-\d{4}-\d+ поставки/);
      assert.match(body, /ООО «Вектор», именуемое в дальнейшем «Поставщик», в лице Генерального директора Петрова Петра Петровича/);
      assert.match(body, /ООО «Ромашка», именуемое в дальнейшем «Покупатель», в лице Директора Ивановой Анны Сергеевны/);
      assert.ok(body.includes('1 250 000,50 руб. (Один миллион двести пятьдесят тысяч рублей 50 копеек), в том числе НДС 22% — 225 409 рублей 93 копейки'), body);
      assert.ok(body.includes('| Поставщик: | Покупатель: |'), body);
      assert.equal(body.split('АДРЕСА, РЕКВИЗИТЫ').length, 2, body);
      assert.equal(await page.inputValue('[name="vat_rate"]'), '22');
      await shot('contract-card-ready-template');
    }],

    ['«Создать из договора»: ответ модели без пунктов — сообщение, а не пустой шаблон', async () => {
      const before = await callApi('get_contract_templates');
      const file = join(program.dir, 'не договор.txt');
      // Long enough for the program to send it to the model; no clauses in it.
      writeFileSync(file, 'Список покупок на неделю: хлеб, молоко, сыр, яблоки, чай, сахар, крупа, масло. '.repeat(12));
      for (const answer of [{}, { name: 'Договор', clauses: [] }, { name: 'Договор', intro: 'Стороны', clauses: [{ title: '', text: ' ' }] }]) {
        contractAnswer = answer;
        await go('#/templates');
        await page.waitForSelector('#from-contract');
        await page.setInputFiles('#from-contract + input[type="file"]', file);
        const said = await notice('не удалось распознать пункты договора', '.error');
        assert.match(said, /шаблон не составлен/, JSON.stringify(answer));
        assert.equal(await page.evaluate(() => location.hash), '#/templates', JSON.stringify(answer));
        assert.equal(await page.isVisible('text=Шаблон составлен по договору'), false);
      }
      await shot('template-from-contract-nothing');
      assert.deepEqual(await callApi('get_contract_templates'), before);

      // A real structure still opens in the editor.
      contractAnswer = { name: 'Договор поставки', clauses: [{ title: 'Предмет', text: 'Поставка товара.' }] };
      await page.setInputFiles('#from-contract + input[type="file"]', file);
      await page.waitForFunction(() => location.hash === '#/templates/new?from=contract');
      await notice('Шаблон составлен по договору');
      assert.equal(await page.inputValue('[name="clauses.0.text"]'), 'Поставка товара.');
      page.once('dialog', (d) => d.accept().catch(() => {}));  // the page may be gone by then
      await go('#/templates');
    }],

    ['страницы договоров открываются без ошибок в консоли', async () => {
      assert.deepEqual(problems, []);
    }],
  ], async (name) => shot('FAILED-contract-docs-' + name.slice(0, 20).replace(/[^\p{L}\d]+/gu, '-')));
} finally {
  await s.close();
  server.close();
}
