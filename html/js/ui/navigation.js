// Going from page to page: the guard against leaving a filled form (the
// shell asks before it follows a link while the guard is up) and the one
// way a page sends the user elsewhere.

let dirtyForm = false;
export function setDirty(value) {
  dirtyForm = value;
}
export function isDirty() {
  return dirtyForm;
}
export const LEAVE_QUESTION = 'В форме есть несохранённые изменения. Уйти без сохранения?';
window.addEventListener('beforeunload', (e) => {
  if (dirtyForm) {
    e.preventDefault();
    e.returnValue = '';
  }
});

export function navigate(hash) {
  window.location.hash = hash;
}
