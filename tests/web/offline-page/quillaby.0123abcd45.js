// Loads the density package as the game does, then says the page is whole.
window.packageText = null;
fetch("quillaby-240.data").then((answer) => answer.text()).then((text) => {
  window.packageText = text;
  document.getElementById("state").textContent = "ready";
});
