// Backups as the user meets them in Debian's chromium against the real
// program: the copy made at start listed, a new copy, a restore that asks
// first (naming the copy's date), keeps the state it replaces and is seen at
// once on the other pages, the folder setting with its refusal, and the
// warning about the key. Screenshots go to the folder named by the second
// argument.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';

const s = await openSession(binary, { shots });
const { program, page, problems, text, go, callApi, notice, shot } = s;
const rows = () => page.$$eval('#backups tbody tr', (trs) => trs.map((tr) => [...tr.querySelectorAll('td')].slice(0, 2).map((td) => td.textContent.trim())));
const companyNames = async () => (await callApi('get_companies')).map((c) => c.name);
const ruDateTime = (iso) => iso.replace(/^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}).*$/, '$3.$2.$1 $4:$5');

try {
  await s.open();

  await runChecks([
    ['копия, сделанная при запуске, видна в списке настроек', async () => {
      // The copy at start runs in the background: the window is not held for it.
      for (let i = 0; i < 50 && (await callApi('get_backups')).length === 0; i++) await page.waitForTimeout(100);
      await go('#/settings');
      await page.click('#backups-link');
      await page.waitForSelector('#backups');
      assert.equal(await page.title(), 'Резервные копии — Quillory');
      assert.deepEqual((await rows()).map((r) => r[1]), ['автоматическая']);
      assert.match(await text('#key-warning'), /Без ключа восстановленные пароли\s+не прочитать/);
    }],

    ['«Создать копию»: одна новая копия вручную, файл только для владельца', async () => {
      await callApi('create_company', { name: 'ООО «Ромашка»' });
      await page.click('#create-backup');
      await notice('Резервная копия создана');
      await page.waitForFunction(() => document.querySelectorAll('#backups tbody tr').length === 2);
      assert.equal((await rows())[0][1], 'вручную');
      const [made] = await callApi('get_backups');
      const file = join(program.dir, 'backups', made.name);
      assert.equal(statSync(file).mode & 0o777, 0o600);
      assert.equal(statSync(file).size, made.size);
      await shot('backups-list');
      await page.setViewportSize({ width: 1024, height: 700 });
      await shot('backups-list-1024');
      await page.setViewportSize({ width: 1400, height: 900 });
    }],

    ['«Восстановить» спрашивает с датой копии; Enter отменяет; после согласия данные той копии видны сразу', async () => {
      const [manual] = await callApi('get_backups');
      await callApi('create_company', { name: 'ООО «Лютик»' });
      await page.click(`#backups tr[data-name="${manual.name}"] button:has-text("Восстановить")`);
      const dialog = page.locator('.dialog:has-text("Восстановить данные?")');
      await dialog.waitFor();
      assert.match(s.plain(await dialog.textContent()).replace(/\s+/g, " "), new RegExp('данными копии от ' + ruDateTime(manual.created_at).replace(/\./g, '\\.')));
      await shot('backups-restore-question');
      // The cursor stands on «Отмена»: an Enter out of habit replaces nothing.
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      assert.deepEqual((await companyNames()).sort(), ['ООО «Лютик»', 'ООО «Ромашка»']);

      await page.click(`#backups tr[data-name="${manual.name}"] button:has-text("Восстановить")`);
      await dialog.locator('button:has-text("Восстановить")').click();
      await notice('Данные восстановлены из копии от ' + ruDateTime(manual.created_at));
      // The program answers from the restored data without a restart.
      await go('#/companies');
      await page.waitForSelector('text=ООО «Ромашка»');
      assert.equal(await page.locator('text=ООО «Лютик»').count(), 0);
      // The replaced state was kept as an automatic copy, newest in the list.
      await go('#/settings/backups');
      await page.waitForFunction(() => document.querySelectorAll('#backups tbody tr').length === 3);
      assert.equal((await rows())[0][1], 'автоматическая');
    }],

    ['папка для копий: неполный путь отклоняется, выбранная папка получает следующие копии', async () => {
      await page.fill('[name="backup_folder"]', 'флешка/копии');
      await page.click('button:has-text("Сохранить папку")');
      assert.match(await notice('полный путь', '.error'), /Укажите полный путь к папке/);
      const usb = join(program.dir, 'флешка', 'Копии Quillory');
      await page.fill('[name="backup_folder"]', usb);
      await page.click('button:has-text("Сохранить папку")');
      await notice('Копии будут сохраняться в ' + usb);
      await page.waitForSelector('#no-backups');
      await page.click('#create-backup');
      await notice('Резервная копия создана');
      await page.waitForFunction(() => document.querySelectorAll('#backups tbody tr').length === 1);
      assert.equal(readdirSync(usb).filter((n) => n.endsWith('.qbk')).length, 1);
      assert.ok(existsSync(join(program.dir, 'backup_folder.txt')));
      await shot('backups-other-folder');
    }],

    ['«Удалить» копию после вопроса', async () => {
      const [b] = await callApi('get_backups');
      await page.click(`#backups tr[data-name="${b.name}"] button:has-text("Удалить")`);
      await page.locator('.dialog button:has-text("Удалить")').click();
      await notice('Копия удалена');
      await page.waitForSelector('#no-backups');
    }],
  ], async (name) => shot('backups-failed-' + name.slice(0, 20).replace(/[^a-zа-яё0-9]+/gi, '_')));

  assert.deepEqual(problems, []);
} finally {
  await s.close();
}
