// The web panel: shows the state the server pushes on /live, writes with the JSON API.
"use strict";
(function () {
  const readOnly = document.body.dataset.readonly === "true";
  const $ = (id) => document.getElementById(id);
  const outputs = [], inputs = [], analog = [], sliders = [];
  let state = null, socket = null, retry = 500;

  function lamp(parent, tag, label) {
    const element = document.createElement(tag);
    element.className = "lamp";
    element.textContent = label;
    parent.appendChild(element);
    return element;
  }

  function row(parent, label, control) {
    const div = document.createElement("div");
    div.className = "row";
    const name = document.createElement("label");
    name.textContent = label;
    const number = document.createElement("output");
    div.append(name, control, number);
    parent.appendChild(div);
    return number;
  }

  function build() {
    for (let bit = 0; bit < 8; ++bit) {
      const button = lamp($("outputs"), "button", String(bit));
      button.type = "button";
      button.setAttribute("aria-label", "Output " + bit);
      button.setAttribute("aria-pressed", "false");
      button.disabled = readOnly;
      button.addEventListener("click", () => put("api/outputs/" + bit,
        { on: !(state && state.outputs !== null && (state.outputs >> bit) & 1) }));
      outputs.push(button);
      const input = lamp($("inputs"), "span", String(bit));
      input.setAttribute("role", "img");
      inputs.push(input);
    }
    $("all-off").disabled = readOnly;
    $("all-off").addEventListener("click", () => put("api/outputs", { value: 0 }));
    for (let channel = 1; channel <= 2; ++channel) {
      const bar = document.createElement("div");
      bar.className = "bar";
      bar.setAttribute("role", "meter");
      bar.setAttribute("aria-valuemin", "0");
      bar.setAttribute("aria-valuemax", "255");
      bar.setAttribute("aria-label", "Analog input " + channel);
      bar.appendChild(document.createElement("div"));
      analog.push({ bar: bar, number: row($("analog"), "A" + channel, bar) });
      const slider = document.createElement("input");
      slider.type = "range";
      slider.min = 0;
      slider.max = 255;
      slider.disabled = readOnly;
      slider.setAttribute("aria-label", "Analog output " + channel);
      const entry = { slider: slider, sending: false, touched: false };
      entry.number = row($("analog-outputs"), "Q" + channel, slider);
      slider.addEventListener("input", () => sendSlider(channel, entry));
      sliders.push(entry);
    }
  }

  // One write in flight per slider; the latest position follows it.
  function sendSlider(channel, entry) {
    entry.touched = true;
    entry.number.value = entry.slider.value;
    if (entry.sending) return;
    entry.sending = true;
    const value = Number(entry.slider.value);
    put("api/analog-outputs/" + channel, { value: value }).finally(() => {
      entry.sending = false;
      if (Number(entry.slider.value) !== value) sendSlider(channel, entry);
      else entry.touched = false;
    });
  }

  function put(path, body) {
    return fetch(path, { method: "PUT", headers: { "Content-Type": "application/json" },
                         body: JSON.stringify(body) })
      .then((reply) => reply.json()).then((reply) => { if (reply.error === undefined) show(reply); })
      .catch(() => {});
  }

  function setLamp(element, on, label) {
    element.classList.toggle("on", on);
    if (element.tagName === "BUTTON") element.setAttribute("aria-pressed", String(on));
    else element.setAttribute("aria-label", label + (on ? ": on" : ": off"));
  }

  function show(next) {
    const old = state;
    state = next;
    $("name").textContent = "Ferrolink · " + next.name;
    document.title = "Ferrolink · " + next.name;
    $("interface").textContent = "Interface: " + next.interface;
    $("client").textContent = next.client ? "TCP client: " + next.client : "No TCP client";
    for (let bit = 0; bit < 8; ++bit) {
      setLamp(outputs[bit], next.outputs !== null && ((next.outputs >> bit) & 1) === 1);
      setLamp(inputs[bit], next.inputs !== null && ((next.inputs >> bit) & 1) === 1,
              "Input " + bit);
    }
    if (!old) window.firstStateAt = performance.now();
    if (!old || old.inputs !== next.inputs) window.inputsShownAt = performance.timeOrigin + performance.now();
    next.analog.forEach((value, i) => {
      analog[i].bar.firstChild.style.width = ((value || 0) * 100 / 255) + "%";
      analog[i].bar.setAttribute("aria-valuenow", String(value || 0));
      analog[i].number.value = value === null ? "–" : String(value);
    });
    next.analogOutputs.forEach((value, i) => {
      if (sliders[i].touched) return;
      sliders[i].slider.value = value === null ? 0 : value;
      sliders[i].number.value = value === null ? "–" : String(value);
    });
  }

  function setLive(held) {
    $("live").textContent = held ? "live" : "connection lost, trying again";
    $("live").className = held ? "held" : "lost";
    document.querySelector("main").classList.toggle("stale", !held);
  }

  function connect() {
    const url = new URL("live", location.href);
    url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
    socket = new WebSocket(url);
    socket.onopen = () => { retry = 500; setLive(true); };
    socket.onmessage = (event) => show(JSON.parse(event.data));
    socket.onclose = () => {
      setLive(false);
      setTimeout(connect, retry);
      retry = Math.min(retry * 2, 5000);
    };
  }

  build();
  connect();
})();
